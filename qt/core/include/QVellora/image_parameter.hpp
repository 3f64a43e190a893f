#pragma once

#include <QVellora/export_core.hpp>
#include <QVellora/style_parameter.hpp>

#include <QString>

namespace QVellora {

// A style image read from a file path or a ":" resource path of the application's.
class VELLORA_CORE_EXPORT ImageParameter : public StyleParameter {
    Q_OBJECT

public:
    explicit ImageParameter(QObject* parent = nullptr);
    ~ImageParameter() override;

    QString source() const;
    void setSource(const QString& source);

signals:
    void sourceUpdated();

protected:
    QString source_;
};

} // namespace QVellora
