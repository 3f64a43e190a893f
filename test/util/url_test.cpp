/*
 * Runs the URL helpers over tables of inputs and expected texts. UrlParts and UrlPathParts hold
 * segments that refer to positions in a text, so segmentOf needs the same text they were built
 * from. Template expansion builds on that split, while query removal works on any text that may
 * contain a URL.
 */
#include <vlr/util/url.hpp>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace vlr::util;

// Escaping works byte by byte with lower-case hex digits, so the two UTF-8 bytes c3 a9 become two
// escapes. A zero byte is escaped like others and does not end the text.
TEST(Url, Encode) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"Open Sans,Bold", "Open%20Sans%2cBold"},
        {"a~b_c-d.e", "a~b_c-d.e"},
        {"\xc3\xa9", "%c3%a9"},
        {"", ""},
        {std::string("a\0b", 3), "a%00b"},
        {"/?#%", "%2f%3f%23%25"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(urlEncode(c.in), c.out) << c.in;
    }
}

// Hex digits are accepted in either case, and a plus sign stays a plus instead of turning into a
// space.
TEST(Url, Decode) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a%20b%2Fc", "a b/c"},
        {"a+b", "a+b"},
        {"%c3%a9", "\xc3\xa9"},
        {"%2e%2E", ".."},
        {"%00", std::string("\0", 1)},
        // Malformed escapes stay as they are and never read past the end.
        {"%", "%"},
        {"%4", "%4"},
        {"abc%", "abc%"},
        {"%zz", "%zz"},
        {"%4g1", "%4g1"},
        {"100%25", "100%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(urlDecode(c.in), c.out) << c.in;
    }
}

TEST(Url, Parts) {
    const struct {
        std::string url, scheme, domain, path, query;
        std::size_t queryOffset;
    } cases[] = {
        {"caskel://tiles/a/b.png?x=1#frag", "caskel", "tiles", "/a/b.png", "?x=1", 22},
        {"caskel://tiles/t.json", "caskel", "tiles", "/t.json", "", 21},
        {"file:///a/b", "file", "a", "/b", "", 11},
        {"1abc://x/y", "", "1abc:", "//x/y", "", 10},
        {"data:text/plain,hello", "data", "text/plain", "hello", "", 21},
        {"data:nocomma", "data", "nocomma", "", "", 12},
        {"http://h/p#frag?notquery", "http", "h", "/p", "", 10},
        {"http://h/p?q#f?g", "http", "h", "/p", "?q", 10},
        {"", "", "", "", "", 0},
        {"nocolon/x", "", "nocolon", "/x", "", 9},
    };
    for (const auto& c : cases) {
        const UrlParts parts(c.url);
        EXPECT_EQ(segmentOf(c.url, parts.scheme), c.scheme) << c.url;
        EXPECT_EQ(segmentOf(c.url, parts.domain), c.domain) << c.url;
        EXPECT_EQ(segmentOf(c.url, parts.path), c.path) << c.url;
        EXPECT_EQ(segmentOf(c.url, parts.query), c.query) << c.url;
        EXPECT_EQ(parts.query.first, c.queryOffset) << c.url;
    }
}

TEST(Url, PathParts) {
    const struct {
        std::string path, directory, filename, extension;
    } cases[] = {
        {"/styles/x/sprite@2x.png", "/styles/x/", "sprite", "@2x.png"},
        {"/a.b/c", "/a.b/", "c", ""},
        {"/file", "/", "file", ""},
        {"/a/b.tar.gz", "/a/", "b.tar", ".gz"},
        {"name.png", "", "name", ".png"},
        {"@2x.png", "", "", "@2x.png"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        const UrlPathParts parts(c.path, 0, c.path.size());
        EXPECT_EQ(segmentOf(c.path, parts.directory), c.directory) << c.path;
        EXPECT_EQ(segmentOf(c.path, parts.filename), c.filename) << c.path;
        EXPECT_EQ(segmentOf(c.path, parts.extension), c.extension) << c.path;
    }
    // A segment inside a longer text looks at nothing outside it.
    const std::string url = "x://d/a.b/c?q=.png";
    // The path here is "/a.b/c", so neither the dot in "a.b" nor the ".png" in the query may be
    // taken for an extension.
    const UrlParts parts(url);
    const UrlPathParts pathParts(url, parts.path.first, parts.path.second);
    EXPECT_EQ(segmentOf(url, pathParts.filename), "c");
    EXPECT_EQ(segmentOf(url, pathParts.extension), "");
}

// The URL's query is appended to the result, joined with '&' if the template already has a '?':
// "{path}?x=1" with "?y=2" gives "/p?x=1&y=2". A lone '?' adds nothing. Unknown tokens and
// unclosed braces stay as text, and a token after a stray brace is still replaced.
TEST(Url, ExpandTemplate) {
    const struct {
        std::string tmpl, url, out;
    } cases[] = {
        {"/fonts{path}", "caskel://fonts/a/0-255.pbf?v=1", "/fonts/a/0-255.pbf?v=1"},
        {"{path}?x=1", "caskel://d/p?y=2", "/p?x=1&y=2"},
        {"{foo}", "caskel://d/p", "{foo}"},
        {"{scheme}|{domain}|{directory}|{filename}|{extension}", "caskel://d/a/b@2x.png",
         "caskel|d|/a/|b|@2x.png"},
        {"a{b{path}", "caskel://d/p", "a{b/p"},
        {"open{", "caskel://d/p", "open{"},
        {"{path}", "caskel://d/p?", "/p"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expandUrlTemplate(c.tmpl, c.url, UrlParts(c.url)), c.out) << c.tmpl << " " << c.url;
    }
}

// Names match whole and without regard to case, so "KEY" goes but "monkey" and "keys" stay. The
// first parameter left takes over the '?': "?key=abc&v=1" becomes "?v=1". If none is left the '?'
// goes too. A value ends at a space or '#', which keeps the rest of a message or the fragment.
TEST(Url, RemoveQueryParameters) {
    const std::vector<std::string> names = {"key", "access_token"};
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"http://a/s.json?key=abc", "http://a/s.json"},
        {"http://a/s.json?key=abc&v=1", "http://a/s.json?v=1"},
        {"http://a/s.json?v=1&key=abc", "http://a/s.json?v=1"},
        {"http://a/s.json?v=1&KEY=abc&w=2#top", "http://a/s.json?v=1&w=2#top"},
        {"http://a/s.json?key=a&access_token=b", "http://a/s.json"},
        {"failed: http://a/t?access_token=b \"x\"", "failed: http://a/t \"x\""},
        {"http://a/s.json?monkey=1&keys=2", "http://a/s.json?monkey=1&keys=2"},
        {"no url at all", "no url at all"},
    };
    for (const auto& [text, expected] : rows) {
        EXPECT_EQ(removeQueryParameters(text, names), expected) << text;
    }
}
