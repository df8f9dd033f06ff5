/*
 * Checks an image's invariants in turn and returns the first broken one, as a label with a number,
 * or a null label.
 */
#include "tape/image_check.h"

#include <cstring>

ImageFault image_fault(const TapeImage& image, ImageState state) {
    if (image.records.size() > MAX_RECORDS) return ImageFault{"count", image.records.size()};
    if (!std::memchr(image.name, '\0', sizeof image.name)) return ImageFault{"name without NUL", 0};
    uint64_t data = 0;
    for (size_t i = 0; i < image.records.size(); ++i) {
        const TapeRecord& record = image.records[i];
        if (record.length > MAX_RECORD_DATA) return ImageFault{"record length", i};
        // An empty record must have null data, and a non-empty one must not.
        if ((record.length == 0) != (record.data == nullptr)) return ImageFault{"record data", i};
        if (state == IMAGE_AS_READ && record.status != REC_NONE) {
            return ImageFault{"record status", i};
        }
        data += record.length;
    }
    // The fault carries the sum recomputed from the records, not the stored data_size.
    if (data != image.data_size || data > MAX_IMAGE_DATA) return ImageFault{"data size", data};
    return ImageFault{nullptr, 0};
}
