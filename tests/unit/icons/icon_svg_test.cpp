// src/icone.svg: the vector mark's structure, in document order.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Node {
    std::string name;  // "#comment" for a comment
    std::map<std::string, std::string> attributes;
    int depth = 0;
};

// The state handed to the parser callbacks: the nodes seen so far and the number of elements now
// open.
struct Parse {
    std::vector<Node> nodes;
    int depth = 0;
};

void on_start(GMarkupParseContext*, const char* name, const char** keys, const char** values, gpointer data,
              GError**) {
    auto* parse = static_cast<Parse*>(data);
    // The node takes the depth before the increment, so svg gets 0, its children 1 and the
    // polygons inside the group 2.
    Node node{name, {}, parse->depth++};
    // Keys and values are parallel arrays that end with a null pointer, so testing one of them is
    // enough.
    for (; *keys != nullptr; ++keys, ++values) node.attributes[*keys] = *values;
    parse->nodes.push_back(std::move(node));
}
void on_end(GMarkupParseContext*, const char*, gpointer data, GError**) { --static_cast<Parse*>(data)->depth; }
void on_passthrough(GMarkupParseContext*, const char* text, gsize length, gpointer data, GError**) {
    auto* parse = static_cast<Parse*>(data);
    // GLib passes other markup here too, such as an XML declaration, so only text that starts like
    // a comment is kept. The text comes with a length and need not end in NUL. A comment opens
    // nothing, so the depth stays unchanged.
    if (std::string_view(text, length).starts_with("<!--")) parse->nodes.push_back({"#comment", {}, parse->depth});
}

Parse parse_svg() {
    const auto path = std::filesystem::path(KORVENA_SOURCE_DIR) / "src" / "icone.svg";
    gchar* contents = nullptr;
    gsize length = 0;
    Parse parse;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
        ADD_FAILURE() << "cannot read " << path;
        return parse;
    }
    // The buffer was allocated by GLib and must be released with g_free on every way out of the
    // function.
    std::unique_ptr<gchar, decltype(&g_free)> owned(contents, g_free);
    // The slots are start, end, text, passthrough and error. Text between elements is not looked
    // at, so its slot stays empty.
    const GMarkupParser parser{on_start, on_end, nullptr, on_passthrough, nullptr};
    std::unique_ptr<GMarkupParseContext, decltype(&g_markup_parse_context_free)> context(
        g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &parse, nullptr),
        g_markup_parse_context_free);
    GError* error = nullptr;
    // end_parse runs only if the parse succeeded, and it is what reports an element left open at
    // the end of the file.
    if (!g_markup_parse_context_parse(context.get(), contents, static_cast<gssize>(length), &error) ||
        !g_markup_parse_context_end_parse(context.get(), &error)) {
        ADD_FAILURE() << "not well-formed: " << (error ? error->message : "?");
        g_clear_error(&error);
    }
    return parse;
}

struct Point {
    double x, y;
};
std::vector<Point> points(const std::string& text) {
    std::string spaced = text;
    // Commas become spaces so that both ways of separating numbers read alike: "1,2 3,4" gives two
    // points. A last number without a partner is dropped.
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    std::istringstream in(spaced);
    std::vector<Point> result;
    for (Point p; in >> p.x >> p.y;) result.push_back(p);
    return result;
}

TEST(IconSvg, HasTheMarksStructureInDocumentOrder) {
    const Parse parse = parse_svg();
    // An ASSERT, because the checks below take nodes by fixed index. It also means that an added
    // element or comment fails the test.
    ASSERT_EQ(parse.nodes.size(), 6u);
    const auto& svg = parse.nodes[0];
    EXPECT_EQ(svg.name, "svg");
    EXPECT_EQ(svg.attributes.at("xmlns"), "http://www.w3.org/2000/svg");
    EXPECT_EQ(svg.attributes.at("viewBox"), "0 0 1024 1024");
    EXPECT_FALSE(svg.attributes.contains("width"));
    EXPECT_FALSE(svg.attributes.contains("height"));

    EXPECT_EQ(parse.nodes[1].name, "#comment");
    EXPECT_EQ(parse.nodes[1].depth, 1);

    const auto& rect = parse.nodes[2];
    EXPECT_EQ(rect.name, "rect");
    EXPECT_EQ(rect.depth, 1);
    // The whole map is compared, so an extra attribute on the rectangle fails as well.
    EXPECT_EQ(rect.attributes, (std::map<std::string, std::string>{
                                   {"width", "1024"}, {"height", "1024"}, {"rx", "200"}, {"fill", "#1f2125"}}));

    const auto& group = parse.nodes[3];
    EXPECT_EQ(group.name, "g");
    EXPECT_EQ(group.depth, 1);
    // Transforms apply from right to left: the point (633.5, 613.5) moves to the origin,
    // everything shrinks to 78%, and the origin then moves to (512, 512), the middle of the 1024
    // square.
    EXPECT_EQ(group.attributes.at("transform"), "translate(512 512) scale(0.78) translate(-633.5 -613.5)");

    const auto& white = parse.nodes[4];
    const auto& blue = parse.nodes[5];
    EXPECT_EQ(white.name, "polygon");
    EXPECT_EQ(white.depth, 2);
    EXPECT_EQ(white.attributes.at("fill"), "#ffffff");
    EXPECT_EQ(points(white.attributes.at("points")).size(), 16u);
    EXPECT_EQ(blue.name, "polygon");
    EXPECT_EQ(blue.depth, 2);
    EXPECT_EQ(blue.attributes.at("fill"), "#2f80ff");
    EXPECT_EQ(points(blue.attributes.at("points")).size(), 5u);
}

TEST(IconSvg, EmblemIsCentredOnTheGroupsPivot) {
    const Parse parse = parse_svg();
    ASSERT_EQ(parse.nodes.size(), 6u);
    // The points of both polygons go into one list, since the emblem is centred as a whole and not
    // polygon by polygon.
    auto all = points(parse.nodes[4].attributes.at("points"));
    const auto blue = points(parse.nodes[5].attributes.at("points"));
    all.insert(all.end(), blue.begin(), blue.end());
    const auto [left, right] = std::minmax_element(all.begin(), all.end(), [](Point a, Point b) { return a.x < b.x; });
    const auto [top, bottom] = std::minmax_element(all.begin(), all.end(), [](Point a, Point b) { return a.y < b.y; });
    // The middle of the bounding box must equal the numbers in the group's last translate, or the
    // emblem would sit off the tile's centre. Changing the points means changing that transform
    // too.
    EXPECT_DOUBLE_EQ((left->x + right->x) / 2, 633.5);
    EXPECT_DOUBLE_EQ((top->y + bottom->y) / 2, 613.5);
    // Shrunk to 78%, it fits on the tile.
    EXPECT_LT((right->x - left->x) * 0.78, 1024.0);
    // In the polygons' own units the limit is 1024 / 0.78, or about 1312.
    EXPECT_LT((bottom->y - top->y) * 0.78, 1024.0);
}

}  // namespace
