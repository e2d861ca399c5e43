// The program's renderer on draw lists made by hand: triangles that share an
// edge cover each pixel once; a box filled row by row covers what its two
// triangles cover; geometry no canvas holds (NaN, infinities, positions of
// 1e30, a triangle a million screens wide, indices past the vertices, clip
// rectangles inside out, commands past their list's buffers) is drawn or
// left out, never read or written past.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "software_renderer.h"

namespace {

using Tessary::Render::Image;
using Tessary::Render::SoftwareRenderer;

struct Vertex {
    float x, y;
    ImU32 colour;
};

// A context for the font atlas, and one draw list drawn on a 64 x 48 screen.
class Drawn : public testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGui::GetIO().DisplaySize = ImVec2(64, 48);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        list_ = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
        list_->_ResetForNewFrame();
        list_->PushClipRect(ImVec2(0, 0), ImVec2(64, 48));
        list_->Flags = ImDrawListFlags_None;
    }
    void TearDown() override {
        list_.reset();
        ImGui::DestroyContext(context_);
    }

    // Triangles of the vertices, as `indices` name them, untextured.
    void add(const std::vector<Vertex>& vertices, const std::vector<ImDrawIdx>& indices) {
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        list_->PrimReserve(static_cast<int>(indices.size()), static_cast<int>(vertices.size()));
        const auto base = static_cast<ImDrawIdx>(list_->_VtxCurrentIdx);
        for (const Vertex& v : vertices) {
            list_->PrimWriteVtx(ImVec2(v.x, v.y), white, v.colour);
        }
        for (const ImDrawIdx index : indices) {
            list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + index));
        }
    }

    Image render(ImVec2 size = ImVec2(64, 48)) {
        ImDrawList* lists[] = {list_.get()};
        ImDrawData data;
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.TotalVtxCount = list_->VtxBuffer.Size;
        data.TotalIdxCount = list_->IdxBuffer.Size;
        data.DisplayPos = ImVec2(0, 0);
        data.DisplaySize = size;
        data.FramebufferScale = ImVec2(1, 1);
        auto image = renderer_.render(&data);
        EXPECT_TRUE(image.ok()) << image.error();
        return image.ok() ? std::move(image).value() : Image{};
    }

    ImGuiContext* context_ = nullptr;
    std::unique_ptr<ImDrawList> list_;
    SoftwareRenderer renderer_;
};

constexpr ImU32 kHalfWhite = IM_COL32(255, 255, 255, 128);

TEST_F(Drawn, TrianglesThatShareAnEdgeCoverEachPixelOnce) {
    // A diamond of two half-transparent triangles over black, the edge they
    // share running through a column of pixel centres: a pixel blended twice
    // would read 191, not 128, and one left out 0.
    add({{32.5f, 2.5f, kHalfWhite},
         {60.5f, 24.5f, kHalfWhite},
         {32.5f, 46.5f, kHalfWhite},
         {4.5f, 24.5f, kHalfWhite}},
        {0, 1, 2, 0, 2, 3});
    const Image image = render();
    int covered = 0;
    for (int y = 3; y < 46; ++y) {
        ASSERT_EQ(image.at(32, y)[0], 128) << "the shared edge's pixel at 32, " << y;
    }
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const int red = image.at(x, y)[0];
            ASSERT_TRUE(red == 0 || red == 128) << "pixel " << x << ", " << y << " reads " << red;
            covered += red == 128 ? 1 : 0;
        }
    }
    // Its area is 28 * 44 = 1232 pixels; the centres inside it are that many.
    EXPECT_NEAR(covered, 1232, 30);
}

TEST_F(Drawn, ABoxFilledRowByRowCoversWhatItsTrianglesCover) {
    // The same box with a gradient down it twice: as Dear ImGui draws a box
    // (a, b, c), (a, c, d), which is filled row by row, and split along the
    // other diagonal, which is drawn as two triangles.
    const ImU32 top = IM_COL32(200, 40, 10, 255);
    const ImU32 bottom = IM_COL32(20, 180, 90, 255);
    const std::vector<Vertex> box{
        {3.3f, 5.5f, top}, {40.7f, 5.5f, top}, {40.7f, 33.2f, bottom}, {3.3f, 33.2f, bottom}};
    add(box, {0, 1, 2, 0, 2, 3});
    const Image rows = render();
    list_->_ResetForNewFrame();
    list_->PushClipRect(ImVec2(0, 0), ImVec2(64, 48));
    add(box, {1, 2, 3, 1, 3, 0});
    const Image triangles = render();
    for (int y = 0; y < rows.height; ++y) {
        for (int x = 0; x < rows.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(rows.at(x, y)[c], triangles.at(x, y)[c], 1)
                    << "pixel " << x << ", " << y << " channel " << c;
            }
            // Covered alike: the box's centres from x 3.5 to 40.5, y 5.5 to 32.5.
            const bool inside = x >= 3 && x <= 40 && y >= 5 && y <= 32;
            ASSERT_EQ(rows.at(x, y)[0] != 0, inside) << "pixel " << x << ", " << y;
        }
    }
}

TEST_F(Drawn, GeometryNoCanvasHoldsIsDrawnOrLeftOutWithoutHarm) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const ImU32 red = IM_COL32(255, 0, 0, 255);
    add({{nan, 1, red}, {10, nan, red}, {20, 20, red}}, {0, 1, 2});
    add({{-inf, 0, red}, {inf, 0, red}, {0, inf, red}}, {0, 1, 2});
    add({{1e30f, -1e30f, red}, {-1e30f, 1e30f, red}, {5, 5, red}}, {0, 1, 2});
    add({{5, 5, red}, {5, 5, red}, {5, 5, red}}, {0, 1, 2}); // no area
    // Indices past the command's vertices, and a count not of whole triangles.
    add({{0, 0, red}, {8, 0, red}}, {0, 1, 7, 0, 1});
    static_cast<void>(render());
    static_cast<void>(render(ImVec2(0, 0)));
    // A command naming more indices than its list holds, then one past them.
    list_->CmdBuffer.back().ElemCount += 300;
    static_cast<void>(render());
    list_->CmdBuffer.back().IdxOffset += 100000;
    list_->CmdBuffer.back().VtxOffset += 100000;
    static_cast<void>(render());
    // A screen too large for memory is refused, not drawn.
    ImDrawList* lists[] = {list_.get()};
    ImDrawData huge;
    huge.Valid = true;
    huge.CmdLists = lists;
    huge.CmdListsCount = 1;
    huge.DisplaySize = ImVec2(nan, 1e9f);
    EXPECT_FALSE(renderer_.render(&huge).ok());

    // A triangle a million screens wide covers every pixel; clip rectangles
    // inside out or of NaN draw nothing.
    list_->_ResetForNewFrame();
    list_->PushClipRect(ImVec2(0, 0), ImVec2(64, 48));
    const ImU32 green = IM_COL32(0, 255, 0, 255);
    add({{-1e8f, -1e8f, green}, {1e8f, -1e8f, green}, {0, 1e8f, green}}, {0, 1, 2});
    list_->PushClipRect(ImVec2(50, 40), ImVec2(10, 10));
    add({{0, 0, red}, {64, 0, red}, {0, 48, red}}, {0, 1, 2});
    list_->PopClipRect();
    list_->CmdBuffer.back().ClipRect = ImVec4(nan, nan, nan, nan);
    add({{0, 0, red}, {64, 0, red}, {0, 48, red}}, {0, 1, 2});
    const Image filled = render();
    for (int y = 0; y < filled.height; ++y) {
        for (int x = 0; x < filled.width; ++x) {
            ASSERT_EQ(filled.at(x, y)[1], 255) << "pixel " << x << ", " << y;
            ASSERT_EQ(filled.at(x, y)[0], 0) << "pixel " << x << ", " << y;
        }
    }
}

} // namespace
