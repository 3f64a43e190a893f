#include "variant_value.hpp"

#include "feature_conversion.hpp"

#include <QVellora/types.hpp>

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <limits>
#include <list>
#include <new>

namespace QVellora {

namespace {

using vlr::style::conversion::ConversionError;
using vlr::style::conversion::GenericValue;
using Storage = GenericValue::Storage;

// The storage is plain bytes seen as a QVariant, which holds only for storage that this table's
// functions manage.
const QVariant& variant(const Storage& storage) {
    return GenericValue::handle<QVariant>(storage);
}

// The destination is raw memory without a live object, so the variant is constructed in place, not
// assigned. The source remains a live, invalid variant whose destructor is not run here.
void moveVariant(Storage&& source, Storage& destination) {
    auto& from = GenericValue::handle<QVariant>(source);
    // Qt leaves the moved-from variant invalid.
    ::new (static_cast<void*>(destination.bytes)) QVariant(std::move(from));
}

void destroyVariant(Storage& storage) {
    // Placement new has no matching delete, so the destructor is called by hand, once for each
    // constructed variant.
    GenericValue::handle<QVariant>(storage).~QVariant();
}

bool isUndefined(const Storage& s) {
    // Both tests are needed: a JSON null turned into a variant holds nullptr, which is valid but
    // null.
    return !variant(s).isValid() || variant(s).isNull();
}

bool isArray(const Storage& s) {
    const QVariant& value = variant(s);
    // Qt would split some strings into lists.
    if (value.metaType().id() == QMetaType::QString) {
        return false;
    }
    return value.canConvert<QVariantList>();
}

std::size_t arrayLength(const Storage& s) {
    return static_cast<std::size_t>(variant(s).toList().size());
}

GenericValue arrayMember(const Storage& s, std::size_t index) {
    // Needs an index below arrayLength, since at() does not handle one out of range. The list is
    // converted again on each call, so walking a long array this way repeats that work.
    return variantValue(variant(s).toList().at(static_cast<qsizetype>(index)));
}

bool isFeatureType(QMetaType type) {
    return type == QMetaType::fromType<Feature>() || type == QMetaType::fromType<QList<Feature>>() ||
           type == QMetaType::fromType<std::list<Feature>>();
}

bool isObject(const Storage& s) {
    const QVariant& value = variant(s);
    // Byte arrays have no members to look up, since toMap gives an empty map for them; they count
    // as objects so that toGeoJSON can take them.
    return value.canConvert<QVariantMap>() || value.metaType().id() == QMetaType::QByteArray ||
           isFeatureType(value.metaType());
}

std::optional<GenericValue> objectMember(const Storage& s, const char* name) {
    const QVariantMap map = variant(s).toMap();
    const auto found = map.constFind(QString::fromUtf8(name));
    // An absent key gives nullopt, while a key with a null value gives a GenericValue for which
    // isUndefined is true.
    if (found == map.cend()) {
        return std::nullopt;
    }
    return variantValue(found.value());
}

std::optional<ConversionError> eachMember(const Storage& s, const GenericValue::MemberFunction& fn) {
    const QVariantMap map = variant(s).toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // A returned error ends the walk at once and is handed on; nullopt from fn means carry on.
        // Members come in key order, as QMap keeps them.
        if (auto error = fn(it.key().toStdString(), variantValue(it.value()))) {
            return error;
        }
    }
    return std::nullopt;
}

bool isNumeric(const QVariant& value) {
    // Decides by the stored type, not by what Qt could convert: a bool is not listed, so true is
    // not read as 1.
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Double:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

std::optional<bool> toBool(const Storage& s) {
    if (variant(s).metaType().id() != QMetaType::Bool) {
        return std::nullopt;
    }
    return variant(s).toBool();
}

std::optional<float> toNumber(const Storage& s) {
    if (!isNumeric(variant(s))) {
        return std::nullopt;
    }
    const double number = variant(s).toDouble();
    // Narrowing a double beyond the float range is undefined; saturate as the hardware would.
    if (std::abs(number) > std::numeric_limits<float>::max()) {
        return number > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(number);
}

std::optional<double> toDouble(const Storage& s) {
    if (!isNumeric(variant(s))) {
        return std::nullopt;
    }
    return variant(s).toDouble();
}

std::optional<std::string> toString(const Storage& s) {
    const QVariant& value = variant(s);
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString().toStdString();
    // Style colours are text, so a QColor counts as a string and is written in CSS form.
    case QMetaType::QColor:
        return toCssColor(value.value<QColor>());
    default:
        return std::nullopt;
    }
}

std::optional<vlr::Value> toValue(const Storage& s) {
    const QVariant& value = variant(s);
    // Bool and QString have cases of their own because Qt can convert both to double and the
    // default branch would turn them into numbers. An Int stays an integer, whereas a LongLong 5
    // goes through the default and becomes 5.0.
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return vlr::Value(value.toBool());
    case QMetaType::QString:
        return vlr::Value(value.toString().toStdString());
    case QMetaType::QColor:
        return vlr::Value(toCssColor(value.value<QColor>()));
    case QMetaType::Int:
        return vlr::Value(static_cast<std::int64_t>(value.toInt()));
    default:
        if (value.canConvert<double>()) {
            return vlr::Value(value.toDouble());
        }
        return std::nullopt;
    }
}

std::optional<vlr::GeoJSON> toGeoJSON(const Storage& s, ConversionError& error) {
    const QVariant& value = variant(s);
    const QMetaType type = value.metaType();
    // Shared by the three feature branches: fills in the caller's error and returns the empty
    // result. For a list, one empty conversion result refuses the whole list.
    const auto refused = [&error] {
        error.message = "Unable to convert feature: its geometry is too short for its type";
        return std::nullopt;
    };
    if (type == QMetaType::fromType<Feature>()) {
        auto feature = toEngineFeature(value.value<Feature>());
        if (!feature) {
            return refused();
        }
        return vlr::GeoJSON(std::move(*feature));
    }
    if (type == QMetaType::fromType<QList<Feature>>()) {
        auto features = toFeatureCollection(value.value<QList<Feature>>());
        if (!features) {
            return refused();
        }
        return vlr::GeoJSON(std::move(*features));
    }
    if (type == QMetaType::fromType<std::list<Feature>>()) {
        auto features = toFeatureCollection(value.value<std::list<Feature>>());
        if (!features) {
            return refused();
        }
        return vlr::GeoJSON(std::move(*features));
    }
    // Text is parsed by the engine, which reports its own message through error.
    if (type.id() == QMetaType::QByteArray) {
        return vlr::style::conversion::parseGeoJSON(value.toByteArray().toStdString(), error);
    }
    error.message = "JSON data must be in QByteArray";
    return std::nullopt;
}

} // namespace

// Qt holds its strings as UTF-16: there is no UTF-8 text to lend, so toStringView is null.
const GenericValue::Ops variantValueOps = {
    moveVariant, destroyVariant, isUndefined, isArray,  arrayLength, arrayMember, isObject, objectMember,
    eachMember,  toBool,         toNumber,    toDouble, toString,    nullptr,     toValue,  toGeoJSON,
};

} // namespace QVellora
