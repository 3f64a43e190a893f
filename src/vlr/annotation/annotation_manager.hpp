#pragma once

#include <vlr/annotation/annotation.hpp>
#include <vlr/style/image.hpp>
#include <vlr/util/tile_id.hpp>
#include <vlr/util/weak_ptr.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace vlr {

class AnnotationTile;
class AnnotationTileData;
class ShapeAnnotationImpl;
class SymbolAnnotationImpl;

namespace style {
class Style;
} // namespace style

// The map's annotations: it hands out their ids, keeps the style in step with them (one source,
// one symbol layer for every point, one layer per shape), keeps their icons, and builds the data
// of the annotation tiles.
//
// Owned by the map's implementation. The map's thread adds, updates and removes annotations and
// icons and puts them into each newly loaded style; the render thread registers tiles and
// rebuilds their data, reaching the manager only through the weak pointer of the update
// parameters, whose guard keeps the destructor waiting. The mutex guards every field below it;
// under it the manager calls only into tiles (their worker's mailbox), never back into itself nor
// into the style: a style edit notifies the renderer frontend, whose lock the render thread may
// hold while it waits for this mutex. Only the map's thread changes annotations and icons.
class AnnotationManager {
public:
    static const std::string SourceID;
    static const std::string PointLayerID;
    static const std::string ShapeLayerID;

    explicit AnnotationManager(style::Style& style);
    ~AnnotationManager();

    AnnotationManager(const AnnotationManager&) = delete;
    AnnotationManager& operator=(const AnnotationManager&) = delete;

    // A symbol annotation whose point is no valid LatLng throws the LatLng's std::domain_error;
    // its id is used up. Style errors of a shape's layer pass through.
    AnnotationID addAnnotation(const Annotation& annotation);
    // Annotations of another kind than the one under the id change nothing. Answers whether tile
    // data must be rebuilt.
    bool updateAnnotation(AnnotationID id, const Annotation& annotation);
    void removeAnnotation(AnnotationID id);
    // Adds or replaces the icon under "org.vellora.annotations." and its id, here and in the style.
    void addImage(std::unique_ptr<style::Image> image);

    // Puts the source, the points layer, the shape layers and the icons into a newly loaded style.
    // Style errors pass through.
    void updateStyle();

    // Render thread, once per frame: rebuilds every registered tile's data when annotations changed.
    void updateData();

    // The tile's constructor and destructor, render thread.
    void addTile(AnnotationTile& tile);
    void removeTile(AnnotationTile& tile);

    // Null while the manager holds no annotation. The caller holds the mutex.
    std::unique_ptr<AnnotationTileData> getTileData(const CanonicalTileID& tileID);

    util::WeakPtr<AnnotationManager> makeWeakPtr() { return weakFactory_.makeWeakPtr(); }

private:
    struct SymbolTree;

    // With the mutex held. A new shape is answered so that its layer can be made once the mutex
    // is released.
    const ShapeAnnotationImpl* add(AnnotationID id, const Annotation& annotation);
    // With the mutex held; answers the layer a removed shape leaves in the style.
    std::optional<std::string> remove(AnnotationID id);

    style::Style& style_;
    std::mutex mutex_;
    bool dirty_ = false;
    AnnotationID nextID_ = 0;
    std::unique_ptr<SymbolTree> symbolTree_;
    std::map<AnnotationID, std::shared_ptr<const SymbolAnnotationImpl>> symbolAnnotations_;
    std::map<AnnotationID, std::unique_ptr<ShapeAnnotationImpl>> shapeAnnotations_;
    std::unordered_map<std::string, style::Image> images_;
    std::unordered_set<AnnotationTile*> tiles_;
    // Last, so that it is invalidated before anything else goes.
    util::WeakPtrFactory<AnnotationManager> weakFactory_{this};
};

} // namespace vlr
