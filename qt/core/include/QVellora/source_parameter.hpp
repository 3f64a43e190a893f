#pragma once

#include <QVellora/export_core.hpp>
#include <QVellora/style_parameter.hpp>

#include <QString>

namespace QVellora {

// A style source: its type, and as properties "url", "tiles" and "tileSize" (tiled sources),
// "data" (GeoJSON text or a ":" resource path) or "url" and "coordinates" (images).
class VELLORA_CORE_EXPORT SourceParameter : public StyleParameter {
    Q_OBJECT

public:
    explicit SourceParameter(QObject* parent = nullptr);
    ~SourceParameter() override;

    QString type() const;
    // Only the first non-empty type is kept.
    void setType(const QString& type);

protected:
    QString type_;
};

} // namespace QVellora
