#include "core/formats/vlm_thumbnail.h"

#include "core/document/composite.h"
#include "core/document/resample.h"
#include "core/document/rounding.h"
#include "core/formats/vlm_format.h"

#include <algorithm>

namespace velmora {

Tfbitmap make_vlm_thumbnail(const tdocument& doc)
{
    Tfbitmap flat = flatten_image(doc);
    const tvlm_size size = vlm_thumbnail_size(flat.width(), flat.height());
    Tfbitmap thumbnail(size.width, size.height);
    // The preview is stored as 24 bits, so only blue, green and red matter.
    resample_24(flat, thumbnail, tresample_filter::lanczos3);
    return thumbnail;
}

tvlm_size vlm_thumbnail_size(std::int32_t width, std::int32_t height)
{
    if (width <= 0 || height <= 0)
        return {1, 1};
    // A very thin document still gets a preview one pixel across.
    if (width >= height) {
        const auto h = round_half_even(static_cast<long double>(height) / (static_cast<long double>(width) / 150));
        return {vlm_thumbnail_long_side, std::int32_t(std::max<std::int64_t>(h, 1))};
    }
    const auto w = round_half_even(static_cast<long double>(width) / (static_cast<long double>(height) / 112));
    return {std::int32_t(std::max<std::int64_t>(w, 1)), vlm_thumbnail_portrait_height};
}

} // namespace velmora
