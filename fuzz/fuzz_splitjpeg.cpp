// The two-core JPEG decode on arbitrary bytes at each scale. Besides crashes, sanitizer reports
// and hangs it checks what its caller relies on: either a picture in the window's pixel format,
// at the scaled size of some picture, from work that was split one of the three ways, or no
// picture and a reason.
#include "SplitJpeg.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const int eighths : {1, 2, 4, 8}) {
        const display::SplitDecode result =
            display::decodeOnTwoCores(data, qsizetype(size), eighths);
        if (result.image.isNull()) {
            FUZZ_CHECK(!result.notHandled.isEmpty() &&
                           result.split == display::SplitDecode::Split::None,
                       QStringLiteral("no picture and no reason, at %1/8").arg(eighths));
            continue;
        }
        FUZZ_CHECK(result.image.format() == QImage::Format_RGB32 && result.notHandled.isEmpty() &&
                       result.split != display::SplitDecode::Split::None && !result.cancelled,
                   QStringLiteral("a picture in format %1 (%2) at %3/8")
                       .arg(int(result.image.format()))
                       .arg(result.notHandled)
                       .arg(eighths));
        // The picture of a 65535 x 65535 header at most, scaled.
        const int most = (65535 * eighths + 7) / 8;
        FUZZ_CHECK(result.image.width() <= most && result.image.height() <= most,
                   QStringLiteral("%1 x %2 at %3/8")
                       .arg(result.image.width())
                       .arg(result.image.height())
                       .arg(eighths));
        FUZZ_CHECK((result.split == display::SplitDecode::Split::Serial) ==
                       (result.secondHalfFrom < 0),
                   QStringLiteral("second half from MCU %1").arg(result.secondHalfFrom));
    }
    return 0;
}
