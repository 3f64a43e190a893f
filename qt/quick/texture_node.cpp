/*
 * Draws a map with OpenGL and shows the result as a scene-graph node. The size is held in logical
 * pixels and never falls below a minimum. render() creates the renderer and framebuffer on first
 * use, draws, puts the framebuffer binding back and wraps the map's texture for display. On
 * destruction the GL objects go first, while a context is current, and the map reference
 * afterwards, in the map's own thread.
 */
#include <QVellora/texture_node.hpp>

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGTexture>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace QVellora {

namespace {

// Smaller maps lose their labels and controls; the map never gets less than this.
constexpr int minimumSide = 64;

QSize atLeastMinimum(const QSize& size) {
    // Each side is raised on its own: 30 by 200 becomes 64 by 200.
    return {std::max(size.width(), minimumSide), std::max(size.height(), minimumSide)};
}

} // namespace

TextureNodeBase::TextureNodeBase(const Settings& settings, const QSize& size, double pixelRatio)
    : TextureNodeBase(std::make_shared<Map>(nullptr, settings, atLeastMinimum(size), pixelRatio), size,
                      pixelRatio) {}

TextureNodeBase::TextureNodeBase(std::shared_ptr<Map> map, const QSize& size, double pixelRatio)
    : map_(std::move(map))
    , pixelRatio_(pixelRatio) {
    setSize(size);
    // OpenGL textures start at the bottom row while Qt Quick counts from the top, so the image is
    // flipped.
    setTextureCoordinatesTransform(QSGSimpleTextureNode::MirrorVertically);
    setFiltering(QSGTexture::Linear);
}

TextureNodeBase::~TextureNodeBase() {
    if (!map_ || map_->thread() == QThread::currentThread()) {
        return;
    }
    // The scene graph destroys nodes on its render thread, while the map's run loop and
    // mailboxes belong to the map's thread: the last reference is let go there.
    auto* target = map_.get();
    // The target is fetched beforehand because the capture empties map_; the reference inside the
    // lambda keeps the map alive until the queued call runs.
    QMetaObject::invokeMethod(
        target, [held = std::move(map_)]() mutable { held.reset(); }, Qt::QueuedConnection);
}

void TextureNodeBase::setSize(const QSize& size) {
    size_ = atLeastMinimum(size);
}

TextureNodeOpenGL::~TextureNodeOpenGL() {
    auto* context = QOpenGLContext::currentContext();
    if (context == nullptr) {
        return;
    }
    // The renderer's GL objects belong to this context and thread; a later node makes a new one.
    if (rendererCreated_ && map_) {
        // map_ is still set here, as the base destructor that gives it away runs later.
        map_->destroyRenderer();
    }
    if (framebuffer_ != 0) {
        context->functions()->glDeleteFramebuffers(1, &framebuffer_);
    }
}

void TextureNodeOpenGL::resize(const QSize& size, double pixelRatio, QQuickWindow*) {
    pixelRatio_ = pixelRatio;
    // No GL work happens here; render() passes the new size on to the renderer.
    setSize(size);
    map_->resize(size_, pixelRatio_);
}

void TextureNodeOpenGL::render(QQuickWindow* window) {
    if (!map_ || size_.width() < 1 || size_.height() < 1) {
        return;
    }
    auto* context = QOpenGLContext::currentContext();
    if (context == nullptr) {
        return;
    }
    auto* gl = context->functions();
    if (!rendererCreated_) {
        map_->createRenderer(nullptr);
        rendererCreated_ = true;
    }
    map_->resize(size_, pixelRatio_);
    // Zero means not generated yet, since OpenGL never hands out that name.
    if (framebuffer_ == 0) {
        gl->glGenFramebuffers(1, &framebuffer_);
    }
    map_->updateRenderer(size_, pixelRatio_, framebuffer_);
    GLint saved = 0;
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);

    // Qt Quick has to know that foreign GL calls follow, or it would rely on state they may have
    // changed.
    window->beginExternalCommands();
    map_->render();
    gl->glFlush();
    window->endExternalCommands();

    // A saved value of 0 is replaced by the context's default framebuffer, which is not 0 on every
    // platform.
    gl->glBindFramebuffer(GL_FRAMEBUFFER,
                          saved != 0 ? static_cast<GLuint>(saved) : context->defaultFramebufferObject());

    const auto texture = map_->getFramebufferTextureId();
    // Without a texture the node keeps whatever it showed before.
    if (texture == 0) {
        return;
    }
    // The texture is measured in device pixels, the node's rectangle in logical ones: 400 by 300
    // at ratio 2 gives an 800 by 600 texture.
    const QSize physical = size_ * pixelRatio_;
    auto* wrapper = QNativeInterface::QSGOpenGLTexture::fromNative(texture, window, physical,
                                                                   QQuickWindow::TextureHasAlphaChannel);
    if (wrapper == nullptr) {
        return;
    }
    // Set before setTexture(), so that the wrapper from the previous frame is deleted when
    // replaced. A wrapper does not own the GL texture, which outlives it.
    setOwnsTexture(true);
    setTexture(wrapper);
    setRect(QRectF(0, 0, size_.width(), size_.height()));
    setFiltering(QSGTexture::Linear);
    // The GL texture may be the same one with new contents, so the material is marked as changed
    // explicitly.
    markDirty(QSGNode::DirtyMaterial);
}

} // namespace QVellora
