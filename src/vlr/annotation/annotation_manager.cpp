#include <vlr/annotation/annotation_manager.hpp>

#include <vlr/annotation/annotation_source.hpp>
#include <vlr/annotation/annotation_tile.hpp>
#include <vlr/annotation/annotation_tile_data.hpp>
#include <vlr/annotation/fill_annotation_impl.hpp>
#include <vlr/annotation/line_annotation_impl.hpp>
#include <vlr/annotation/symbol_annotation_impl.hpp>
#include <vlr/style/expression/dsl.hpp>
#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/style/style.hpp>
#include <vlr/style/style_impl.hpp>
#include <vlr/util/geo.hpp>

#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>

#include <utility>
#include <vector>

namespace vlr {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

const std::string AnnotationManager::SourceID = "org.vellora.annotations";
const std::string AnnotationManager::PointLayerID = "org.vellora.annotations.points";
const std::string AnnotationManager::ShapeLayerID = "org.vellora.annotations.shape.";

namespace {

// Longitude, latitude.
using IndexPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using IndexBox = bg::model::box<IndexPoint>;
using SymbolPtr = std::shared_ptr<const SymbolAnnotationImpl>;

// How many removed or replaced points may wait for the tree beyond the live ones.
constexpr std::size_t maxStalePending = 1024;

struct SymbolIndexable {
    using result_type = IndexPoint;
    result_type operator()(const SymbolPtr& symbol) const {
        return {symbol->annotation.geometry.x, symbol->annotation.geometry.y};
    }
};

} // namespace

// Inserting into an R*-tree one point at a time costs several times what packing the same points
// into a new tree costs, and a map often gets thousands of points before its first frame. Points
// added therefore wait in a list until a query needs them; removals reach the tree at once.
struct AnnotationManager::SymbolTree {
    using Tree = bgi::rtree<SymbolPtr, bgi::rstar<16, 4>, SymbolIndexable>;

    // Brings the tree up to date with the live symbols.
    void catchUp(const std::map<AnnotationID, SymbolPtr>& live) {
        if (pending.empty()) {
            return;
        }
        // Packing a point takes some twenty times fewer instructions than inserting it, so once a
        // sixteenth of the points is new, packing them all again is cheaper, and gives the better tree.
        if (pending.size() * 16 >= tree.size()) {
            std::vector<SymbolPtr> all;
            all.reserve(live.size());
            for (const auto& [id, symbol] : live) {
                all.push_back(symbol);
            }
            tree = Tree(all.begin(), all.end());
        } else {
            for (SymbolPtr& symbol : pending) {
                if (isLive(symbol, live)) {
                    tree.insert(std::move(symbol));
                }
            }
        }
        pending.clear();
    }

    // A waiting point removed or replaced before it reached the tree is no longer in the map.
    static bool isLive(const SymbolPtr& symbol, const std::map<AnnotationID, SymbolPtr>& live) {
        auto found = live.find(symbol->id);
        return found != live.end() && found->second == symbol;
    }

    Tree tree;
    // Added since the last catch-up; some may have been removed since.
    std::vector<SymbolPtr> pending;
};

AnnotationManager::AnnotationManager(style::Style& style)
    : style_(style)
    , symbolTree_(std::make_unique<SymbolTree>()) {
    images_.max_load_factor(1.0f);
    tiles_.max_load_factor(1.0f);
}

AnnotationManager::~AnnotationManager() {
    // A render-side call holding a guard finishes before the members go.
    weakFactory_.invalidateWeakPtrs();
}

AnnotationID AnnotationManager::addAnnotation(const Annotation& annotation) {
    const ShapeAnnotationImpl* shape = nullptr;
    AnnotationID id = 0;
    {
        std::lock_guard lock(mutex_);
        // Used up even when the annotation is refused.
        id = nextID_++;
        shape = add(id, annotation);
        dirty_ = true;
    }
    if (shape) {
        shape->updateStyle(style_.impl());
    }
    return id;
}

bool AnnotationManager::updateAnnotation(AnnotationID id, const Annotation& annotation) {
    const ShapeAnnotationImpl* shape = nullptr;
    bool dirty = false;
    {
        std::lock_guard lock(mutex_);
        if (const auto* symbol = std::get_if<SymbolAnnotation>(&annotation)) {
            auto found = symbolAnnotations_.find(id);
            if (found == symbolAnnotations_.end()) {
                return dirty_;
            }
            const SymbolAnnotation& stored = found->second->annotation;
            if (stored.geometry.x == symbol->geometry.x && stored.geometry.y == symbol->geometry.y &&
                stored.icon == symbol->icon) {
                return dirty_;
            }
            dirty_ = true;
            remove(id);
            add(id, annotation);
            return dirty_;
        }
        auto found = shapeAnnotations_.find(id);
        if (found == shapeAnnotations_.end()) {
            return dirty_;
        }
        // The old layer stays: the new shape's layer has the same id and takes the new paint values.
        shapeAnnotations_.erase(found);
        shape = add(id, annotation);
        dirty_ = true;
        dirty = dirty_;
    }
    shape->updateStyle(style_.impl());
    return dirty;
}

void AnnotationManager::removeAnnotation(AnnotationID id) {
    std::optional<std::string> layerID;
    {
        std::lock_guard lock(mutex_);
        layerID = remove(id);
        dirty_ = true;
    }
    if (layerID) {
        style_.impl().removeLayer(*layerID);
    }
}

void AnnotationManager::addImage(std::unique_ptr<style::Image> image) {
    const std::string key = SourceID + "." + image->getID();
    const PremultipliedImage& pixels = image->getImage();
    style::Image stored(key, pixels.clone(), image->getPixelRatio(), image->isSdf());
    {
        std::lock_guard lock(mutex_);
        images_.erase(key);
        images_.emplace(key, stored);
    }
    style_.impl().addImage(std::make_unique<style::Image>(stored));
}

void AnnotationManager::updateStyle() {
    style::Style::Impl& style = style_.impl();
    if (!style.sources.contains(SourceID)) {
        style.addSource(std::make_unique<AnnotationSource>());

        namespace dsl = style::expression::builder;
        auto layer = std::make_unique<style::SymbolLayer>(PointLayerID, SourceID);
        layer->setSourceLayer(PointLayerID);
        std::vector<dsl::ExpressionPtr> parts;
        parts.push_back(dsl::literal((SourceID + ".").c_str()));
        parts.push_back(dsl::toString(dsl::get("sprite")));
        layer->setIconImage(
            style::PropertyExpression<style::expression::Image>(dsl::image(dsl::concat(std::move(parts)))));
        layer->setIconAllowOverlap(true);
        layer->setIconIgnorePlacement(true);
        style.addLayer(std::move(layer), std::nullopt);
    }

    // Only this thread changes the shapes and icons, so what is taken here stays valid; the style
    // is edited without the mutex, since its notices reach the renderer frontend, whose lock the
    // render thread holds while it waits for this mutex.
    std::vector<const ShapeAnnotationImpl*> shapes;
    std::vector<style::Image> images;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, shape] : shapeAnnotations_) {
            shapes.push_back(shape.get());
        }
        for (const auto& [key, image] : images_) {
            images.push_back(image);
        }
    }
    for (const ShapeAnnotationImpl* shape : shapes) {
        shape->updateStyle(style);
    }
    for (const style::Image& image : images) {
        style.addImage(std::make_unique<style::Image>(image));
    }
}

void AnnotationManager::updateData() {
    std::lock_guard lock(mutex_);
    if (!dirty_) {
        return;
    }
    for (AnnotationTile* tile : tiles_) {
        tile->setData(getTileData(tile->id.canonical));
    }
    dirty_ = false;
}

void AnnotationManager::addTile(AnnotationTile& tile) {
    std::lock_guard lock(mutex_);
    tiles_.insert(&tile);
    tile.setData(getTileData(tile.id.canonical));
}

void AnnotationManager::removeTile(AnnotationTile& tile) {
    std::lock_guard lock(mutex_);
    tiles_.erase(&tile);
}

std::unique_ptr<AnnotationTileData> AnnotationManager::getTileData(const CanonicalTileID& tileID) {
    if (symbolAnnotations_.empty() && shapeAnnotations_.empty()) {
        return nullptr;
    }

    auto data = std::make_unique<AnnotationTileData>();
    std::unique_ptr<AnnotationTileLayer> pointLayer = data->addLayer(PointLayerID);

    // Edges belong to both neighbours, and a little more so that rounding loses no point.
    LatLngBounds bounds(tileID);
    bounds.extend(LatLng(bounds.south() - 1e-9, bounds.west() - 1e-9));
    bounds.extend(LatLng(bounds.north() + 1e-9, bounds.east() + 1e-9));

    symbolTree_->catchUp(symbolAnnotations_);
    if (!symbolTree_->tree.empty()) {
        const IndexBox box({bounds.west(), bounds.south()}, {bounds.east(), bounds.north()});
        symbolTree_->tree.query(bgi::intersects(box),
                                boost::make_function_output_iterator([&](const SymbolPtr& symbol) {
                                    symbol->updateLayer(tileID, *pointLayer);
                                }));
    }

    for (const auto& [id, shape] : shapeAnnotations_) {
        shape->updateTileData(tileID, *data);
    }
    return data;
}

const ShapeAnnotationImpl* AnnotationManager::add(AnnotationID id, const Annotation& annotation) {
    if (const auto* symbol = std::get_if<SymbolAnnotation>(&annotation)) {
        // Refused before the tree sees it, so that a bad point leaves the tree as it was.
        [[maybe_unused]] const LatLng checked(symbol->geometry.y, symbol->geometry.x);
        auto stored = std::make_shared<const SymbolAnnotationImpl>(id, *symbol);
        symbolTree_->pending.push_back(stored);
        // New ids are the largest; an update's id goes where it belongs all the same.
        symbolAnnotations_.emplace_hint(symbolAnnotations_.end(), id, std::move(stored));
        // Without frames the waiting list would only grow while points are replaced.
        if (symbolTree_->pending.size() > symbolAnnotations_.size() + maxStalePending) {
            symbolTree_->catchUp(symbolAnnotations_);
        }
        return nullptr;
    }
    std::unique_ptr<ShapeAnnotationImpl> shape;
    if (const auto* line = std::get_if<LineAnnotation>(&annotation)) {
        shape = std::make_unique<LineAnnotationImpl>(id, *line);
    } else {
        shape = std::make_unique<FillAnnotationImpl>(id, std::get<FillAnnotation>(annotation));
    }
    return shapeAnnotations_.emplace(id, std::move(shape)).first->second.get();
}

std::optional<std::string> AnnotationManager::remove(AnnotationID id) {
    if (auto found = symbolAnnotations_.find(id); found != symbolAnnotations_.end()) {
        // Not found there while it still waits: the catch-up leaves it out.
        symbolTree_->tree.remove(found->second);
        symbolAnnotations_.erase(found);
        return std::nullopt;
    }
    if (auto found = shapeAnnotations_.find(id); found != shapeAnnotations_.end()) {
        std::string layerID = found->second->layerID;
        shapeAnnotations_.erase(found);
        return layerID;
    }
    return std::nullopt;
}

} // namespace vlr
