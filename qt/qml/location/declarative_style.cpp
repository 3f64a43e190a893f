/*
 * Keeps an ordered list of ready style parameters and passes it to a geo map once one is bound.
 * Parameters come from the QML children at completion or through addParameter(), and unready ones
 * return there by their ready signal. Map and parameters can arrive in either order, so
 * setGeoMap() replays the list and addParameter() forwards later additions.
 */
#include "declarative_style.hpp"

namespace QVellora {

DeclarativeStyle::DeclarativeStyle(QQuickItem* parent)
    : QQuickItem(parent) {}

DeclarativeStyle::~DeclarativeStyle() = default;

void DeclarativeStyle::addParameter(StyleParameter* parameter) {
    if (parameter == nullptr) {
        return;
    }
    if (!parameter->isReady()) {
        // The unique connection keeps repeated calls for one pending parameter from connecting it
        // twice.
        connect(parameter, &StyleParameter::ready, this, &DeclarativeStyle::addParameter,
                Qt::UniqueConnection);
        return;
    }
    // componentComplete() may meet a parameter that a script has already added; the map must get
    // it once.
    if (parameters_.contains(parameter)) {
        return;
    }
    parameter->setParent(this);
    parameters_.append(parameter);
    // A script may destroy it.
    connect(parameter, &QObject::destroyed, this, [this, parameter] { parameters_.removeOne(parameter); });
    if (map_) {
        map_->addStyleParameter(parameter);
    }
}

void DeclarativeStyle::removeParameter(StyleParameter* parameter) {
    if (!parameters_.contains(parameter)) {
        return;
    }
    if (map_) {
        map_->removeStyleParameter(parameter);
    }
    parameters_.removeOne(parameter);
}

void DeclarativeStyle::clearParameters() {
    if (map_) {
        map_->clearStyleParameters();
    }
    // Only the list is emptied; the parameters keep their parent.
    parameters_.clear();
}

void DeclarativeStyle::componentComplete() {
    for (QObject* child : children()) {
        if (auto* parameter = qobject_cast<StyleParameter*>(child)) {
            addParameter(parameter);
        }
    }
    for (QQuickItem* child : childItems()) {
        if (auto* parameter = qobject_cast<StyleParameter*>(child)) {
            addParameter(parameter);
        }
    }
    QQuickItem::componentComplete();
}

void DeclarativeStyle::setGeoMap(GeoMapState* map) {
    // A null map leaves the present binding in place.
    if (map == nullptr) {
        return;
    }
    map_ = map;
    for (StyleParameter* parameter : parameters_) {
        map_->addStyleParameter(parameter);
    }
}

} // namespace QVellora
