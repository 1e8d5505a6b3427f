#include "core/tools/move_tool.h"

#include "../shell/settings_home.h"
#include "core/document/composite.h"
#include "core/selection/selection.h"
#include "core/tools/tool_editor.h"
#include "test_support/raster_support.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::solid_raster;

// A 20 x 10 grey background and a 6 x 4 red upper layer at (2, 3), current,
// seen at `zoom` through the headless editor with the move tool.
struct tmove_scene {
    tmove_scene()
    {
        add_background(doc_, 20, 10, make_color(100, 100, 100), "Background");
        add_layer(doc_, solid_raster(6, 4, 0, 0, 255, 200), "Red", 255, 2, 3, normal);
        editor_.choose_tool(tool_id::move);
    }

    void select_block(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, std::uint8_t level)
    {
        create_selection_mask(doc_, width, height, false, level, left, top);
        build_selection_outline(doc_);
    }

    // A left-button drag in view pixels; the release's result.
    ttool_result drag(tpoint from, tpoint to, std::uint8_t modifiers = 0)
    {
        editor_.press(doc_, view_, {from, mouse_button::left, modifiers});
        editor_.move(doc_, view_, {to, mouse_button::left, modifiers});
        return editor_.release(doc_, view_, {to, mouse_button::left, modifiers});
    }

    const tcalque& layer(std::size_t index) const { return *doc_.layers.at(index); }

    testing::tsettings_home home_;
    tdocument doc_ = create_document("doc");
    ttool_editor editor_;
    ttool_view view_;
};

class move_tool_test : public ::testing::Test, protected tmove_scene { };

TEST_F(move_tool_test, DragsTheLayerAndTheSelectionWithIt)
{
    select_block(10, 1, 3, 3, 255); // beside the layer: the press lands off the selection
    const ttool_result released = drag({3, 4}, {8, 6});
    EXPECT_EQ(layer(1).rect(), (trect{7, 5, 13, 9}));
    EXPECT_EQ(doc_.selection.left, 15);
    EXPECT_EQ(doc_.selection.top, 3);
    ASSERT_FALSE(doc_.outline.points.empty());
    EXPECT_EQ(doc_.outline.points.front(), (tpoint{15, 3}));
    EXPECT_EQ(released.history_key, "@ch_move_selection");

    // A click without movement is a step too; with no selection it names the layer.
    discard_selection(doc_);
    EXPECT_EQ(drag({9, 6}, {9, 6}).history_key, "@ch_move_layer");
}

TEST_F(move_tool_test, ZoomedDragsMoveByRoundedDocumentPixels)
{
    view_.mapping.z = 4;
    select_block(0, 0, 2, 2, 255);
    // 9 view pixels at 400 % are 2.25 document pixels: 2; the outline moves with the raster.
    drag({60, 60}, {69, 69});
    EXPECT_EQ(layer(1).left, 4);
    EXPECT_EQ(doc_.selection.left, 2);
    EXPECT_EQ(doc_.outline.points.front(), (tpoint{2, 2}));
}

TEST_F(move_tool_test, OnTheBackgroundOnlyTheSelectionMoves)
{
    set_current_layer(doc_, 0);
    select_block(15, 0, 3, 3, 255);
    drag({1, 1}, {3, 2});
    EXPECT_EQ(layer(0).rect(), (trect{0, 0, 20, 10}));
    EXPECT_EQ(doc_.selection.left, 17);
    // Ctrl moves the outline alone, even from a selected pixel.
    drag({17, 1}, {16, 1}, modifier_key::ctrl);
    EXPECT_EQ(doc_.selection.left, 16);
    EXPECT_EQ(doc_.layers.size(), 2u);
}

TEST_F(move_tool_test, LiftedContentsLeaveALightenedHoleAndMergeBack)
{
    struct tcase {
        std::int32_t layer;
        std::uint8_t coverage;
    };
    for (const tcase c : {tcase{0, 255}, tcase{0, 102}, tcase{1, 255}, tcase{1, 102}}) {
        tmove_scene fresh;
        tdocument& doc = fresh.doc_;
        set_current_layer(doc, c.layer);
        fresh.select_block(3, 4, 2, 2, c.coverage);
        const std::uint8_t* before = doc.current_layer_record().bitmap.pixel(3 - doc.current_layer_record().left,
                                                                             4 - doc.current_layer_record().top);
        const std::array<std::uint8_t, 4> original{before[0], before[1], before[2], before[3]};

        fresh.editor_.press(doc, fresh.view_, {{3, 4}, mouse_button::left, 0});
        ASSERT_EQ(doc.layers.size(), 3u);
        const tcalque& target = doc.current_layer_record();
        const std::uint8_t* hole = target.bitmap.pixel(3 - target.left, 4 - target.top);
        const unsigned m = c.coverage;
        EXPECT_EQ(hole[red_byte], ((255 - m) * original[red_byte] + 255 * m + 127) / 255);
        EXPECT_EQ(hole[blue_byte], ((255 - m) * original[blue_byte] + 255 * m + 127) / 255);
        EXPECT_EQ(hole[alpha_byte],
                  c.layer == 0 ? original[alpha_byte] : ((255 - m) * original[alpha_byte] + 127) / 255);
        const tcalque& floating = *doc.layers[std::size_t(c.layer) + 1];
        EXPECT_EQ(floating.bitmap.pixel(0, 0)[alpha_byte], (original[alpha_byte] * m + 127) / 255);
        if (c.layer > 0) { // the lift shares the alpha out between the two layers
            EXPECT_NEAR(floating.bitmap.pixel(0, 0)[alpha_byte] + hole[alpha_byte], original[alpha_byte], 1);
        }

        // Dropped where it was: the floating layer merges back; a full
        // coverage gives the pixels back exactly.
        const ttool_result released = fresh.editor_.release(doc, fresh.view_, {{3, 4}, mouse_button::left, 0});
        EXPECT_EQ(released.history_key, "@ch_move_selection");
        ASSERT_EQ(doc.layers.size(), 2u);
        EXPECT_EQ(doc.current_layer, c.layer);
        const std::uint8_t* after = doc.current_layer_record().bitmap.pixel(3 - doc.current_layer_record().left,
                                                                            4 - doc.current_layer_record().top);
        if (m == 255) {
            EXPECT_EQ(after[red_byte], original[red_byte]);
            EXPECT_EQ(after[alpha_byte], original[alpha_byte]);
        }
    }
}

TEST_F(move_tool_test, MovedContentsLandTheOffsetAway)
{
    select_block(2, 3, 2, 4, 255); // the layer's left two columns
    drag({2, 3}, {12, 4});
    ASSERT_EQ(doc_.layers.size(), 2u);
    const tcalque& red = layer(1);
    // The layer grew to hold the moved pixels: its opaque pixels now reach column 13.
    const Tfbitmap flat = flatten_image(doc_);
    EXPECT_EQ(flat.pixel(13, 4)[red_byte], flat.pixel(5, 4)[red_byte]);
    EXPECT_EQ(flat.pixel(2, 4)[red_byte], 100); // the hole shows the background
    EXPECT_EQ(doc_.current_layer, 1);
    EXPECT_GE(red.rect().right, 14);
}

TEST_F(move_tool_test, RefusalsAndKeptPixels)
{
    // A selection over transparent pixels only: nothing lifts, the information says why.
    select_block(12, 0, 2, 2, 255);
    tcalque& red = *doc_.layers[1];
    red.bitmap.set_size(20, 10);
    red.left = red.top = 0;
    make_transparent(red.bitmap);
    const ttool_result pressed = editor_.press(doc_, view_, {{12, 0}, mouse_button::left, 0});
    EXPECT_EQ(pressed.message_key, "@ch_move_empty_selection");
    EXPECT_EQ(doc_.layers.size(), 2u);
    EXPECT_TRUE(editor_.release(doc_, view_, {{12, 0}, mouse_button::left, 0}).history_key.empty());

    // Onto a Multiply layer the merge is refused: the pixels stay in their own layer, current.
    red.bitmap.fill_pixels(0, 0, 255, 255);
    red.blend_mode = multiply;
    select_block(12, 0, 2, 2, 255);
    const ttool_result released = drag({12, 0}, {14, 0});
    EXPECT_EQ(released.message_key, "@ch_merge_2_layers_imply_normal_blend_mode");
    ASSERT_EQ(doc_.layers.size(), 3u);
    EXPECT_EQ(doc_.current_layer, 2);
    EXPECT_EQ(layer(2).left, 14);
}

} // namespace
} // namespace velmora
