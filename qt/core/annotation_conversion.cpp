/*
 * Turns an application's QVariant into an engine annotation. toAnnotation() tries the symbol, line
 * and fill records in that order, reads the first match as a record, and converts its colours by
 * way of CSS text and its shape through toShapeGeometry(). A colour or shape that fails ends the
 * call with nothing.
 */
#include "annotation_conversion.hpp"

#include "feature_conversion.hpp"

#include <QVellora/types.hpp>

#include <QColor>
#include <QDebug>
#include <QMetaType>

namespace QVellora {

namespace {

void warnUnconverted(const QVariant& variant) {
    qWarning() << "Unable to convert annotation:" << variant;
}

std::optional<vlr::Color> toEngineColor(const QColor& color) {
    return vlr::Color::parse(toCssColor(color));
}

// A record of the type: the stored one, else the variant's conversion into a default record.
template <class Record> Record recordOf(const QVariant& variant) {
    if (variant.metaType() == QMetaType::fromType<Record>()) {
        return variant.value<Record>();
    }
    Record record{};
    QMetaType::convert(variant.metaType(), variant.constData(), QMetaType::fromType<Record>(), &record);
    return record;
}

template <class Record> bool convertsTo(const QVariant& variant) {
    // Asks whether a conversion between the two types exists, not whether this particular value
    // converts.
    return QMetaType::canConvert(variant.metaType(), QMetaType::fromType<Record>());
}

} // namespace

std::optional<vlr::Annotation> toAnnotation(const QVariant& variant) {
    if (convertsTo<SymbolAnnotation>(variant)) {
        const auto symbol = recordOf<SymbolAnnotation>(variant);
        // The record holds latitude first and the engine point longitude first: (52.5, 13.4)
        // becomes {13.4, 52.5}.
        return vlr::SymbolAnnotation{{symbol.geometry.second, symbol.geometry.first},
                                     symbol.icon.toStdString()};
    }
    if (convertsTo<LineAnnotation>(variant)) {
        const auto line = recordOf<LineAnnotation>(variant);
        const auto color = toEngineColor(line.color);
        if (!color) {
            warnUnconverted(variant);
            return std::nullopt;
        }
        auto geometry = toShapeGeometry(line.geometry);
        if (!geometry) {
            // No warning here, because toShapeGeometry() has already given one.
            return std::nullopt;
        }
        return vlr::LineAnnotation{std::move(*geometry), line.opacity, line.width, *color};
    }
    if (convertsTo<FillAnnotation>(variant)) {
        const auto fill = recordOf<FillAnnotation>(variant);
        const auto color = toEngineColor(fill.color);
        if (!color) {
            warnUnconverted(variant);
            return std::nullopt;
        }
        vlr::style::PropertyValue<vlr::Color> outlineColor;
        // The outline is optional and held as a variant. An unset one has no conversion to QColor,
        // so outlineColor stays default-constructed; one that converts but does not parse refuses
        // the whole annotation.
        if (QMetaType::canConvert(fill.outlineColor.metaType(), QMetaType::fromType<QColor>())) {
            const auto outline = toEngineColor(fill.outlineColor.value<QColor>());
            if (!outline) {
                warnUnconverted(variant);
                return std::nullopt;
            }
            outlineColor = *outline;
        }
        auto geometry = toShapeGeometry(fill.geometry);
        if (!geometry) {
            return std::nullopt;
        }
        return vlr::FillAnnotation{std::move(*geometry), fill.opacity, *color, outlineColor};
    }
    warnUnconverted(variant);
    return std::nullopt;
}

} // namespace QVellora
