#pragma once

#include <QVellora/style_parameter.hpp>

#include "geo_map_state.hpp"

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace QVellora {

// The QML type "Style": the style parameters a document declares or adds, in order, handed to
// the geo map it is bound to.
class DeclarativeStyle : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Style)

public:
    explicit DeclarativeStyle(QQuickItem* parent = nullptr);
    ~DeclarativeStyle() override;

    // A parameter that is not complete yet is added once it is. The style becomes its parent.
    Q_INVOKABLE void addParameter(QVellora::StyleParameter* parameter);
    // The parameter stays, with its parent.
    Q_INVOKABLE void removeParameter(QVellora::StyleParameter* parameter);
    Q_INVOKABLE void clearParameters();

protected:
    void componentComplete() override;

private slots:
    // Where Qt Location binds the style to a geo map of this provider: the map's state, which
    // then receives every held parameter and every later change of the list.
    void setGeoMap(QVellora::GeoMapState* map);

private:
    QPointer<GeoMapState> map_;
    QList<StyleParameter*> parameters_;
};

} // namespace QVellora
