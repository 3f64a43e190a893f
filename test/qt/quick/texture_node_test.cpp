/*
 * Checks the size and ownership rules of TextureNodeOpenGL without a window or GL context. Nodes
 * either share a map passed in or make their own from settings, and the tests read the effects
 * back from both.
 */
#include <QVellora/texture_node.hpp>

#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

using QVellora::Map;
using QVellora::TextureNodeOpenGL;

// Each side is raised separately, at construction and again on resize: 10 by 500 becomes 64 by
// 500.
TEST(TextureNode, SidesAreAtLeast64) {
    struct Case {
        QSize given;
        QSize stored;
    };
    const Case cases[] = {
        {{10, 500}, {64, 500}},
        {{65, 65}, {65, 65}},
        {{0, 0}, {64, 64}},
        {{64, 1}, {64, 64}},
    };
    for (const auto& c : cases) {
        auto map = std::make_shared<Map>(nullptr, QVellora::Settings(), QSize(256, 256));
        TextureNodeOpenGL node(map, c.given, 1.0);
        EXPECT_EQ(node.size(), c.stored);
        node.resize(c.given, 1.0, nullptr);
        EXPECT_EQ(node.size(), c.stored);
        // The map is resized with the raised size.
        EXPECT_EQ(map->pixelForCoordinate(map->coordinate()),
                  QPointF(c.stored.width() / 2.0, c.stored.height() / 2.0));
    }
}

TEST(TextureNode, RenderWithoutAContextCreatesNothing) {
    auto map = std::make_shared<Map>(nullptr, QVellora::Settings(), QSize(128, 128));
    TextureNodeOpenGL node(map, QSize(128, 128), 1.0);
    // Without a window the call must return before any texture or wrapper is made.
    node.render(nullptr);
    EXPECT_EQ(map->getFramebufferTextureId(), 0u);
    EXPECT_EQ(node.texture(), nullptr);
}

TEST(TextureNode, OwnMapLivesWithTheNode) {
    TextureNodeOpenGL node(QVellora::Settings(), QSize(10, 10), 1.0);
    ASSERT_NE(node.map(), nullptr);
    // The node holds the sole reference; a map() returning a copy would count 2.
    EXPECT_EQ(node.map().use_count(), 1);
    EXPECT_EQ(node.size(), QSize(64, 64));
}
