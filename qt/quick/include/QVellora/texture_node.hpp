#pragma once

#include <QVellora/export_quick.hpp>
#include <QVellora/map.hpp>
#include <QVellora/settings.hpp>

#include <QSGSimpleTextureNode>
#include <QSize>

#include <cstdint>
#include <memory>

class QQuickWindow;

namespace QVellora {

// A scene-graph node that renders a map with OpenGL into a framebuffer of its own and shows the
// map's colour texture. Lives on Qt Quick's render thread; owned by the scene graph.
class VELLORA_QUICK_EXPORT TextureNodeBase : public QSGSimpleTextureNode {
public:
    // Makes the node's own map, on the calling thread.
    TextureNodeBase(const Settings& settings, const QSize& size, double pixelRatio);
    TextureNodeBase(std::shared_ptr<Map> map, const QSize& size, double pixelRatio);
    ~TextureNodeBase() override;

    virtual void resize(const QSize& size, double pixelRatio, QQuickWindow* window) = 0;
    virtual void render(QQuickWindow* window) = 0;

    const std::shared_ptr<Map>& map() const { return map_; }
    QSize size() const { return size_; }

protected:
    void setSize(const QSize& size);

    std::shared_ptr<Map> map_;
    QSize size_;
    double pixelRatio_ = 1.0;
};

class VELLORA_QUICK_EXPORT TextureNodeOpenGL final : public TextureNodeBase {
public:
    using TextureNodeBase::TextureNodeBase;
    ~TextureNodeOpenGL() override;

    void resize(const QSize& size, double pixelRatio, QQuickWindow* window) override;
    void render(QQuickWindow* window) override;

private:
    bool rendererCreated_ = false;
    std::uint32_t framebuffer_ = 0;
};

} // namespace QVellora
