#include "tape/image_check.h"

#include <cstring>

IMAGE_FAULT image_fault(const TAPE_IMAGE& image, IMAGE_STATE state) {
    if (image.records.size() > MAX_RECORDS) return IMAGE_FAULT{"count", image.records.size()};
    if (!std::memchr(image.name, '\0', sizeof image.name))
        return IMAGE_FAULT{"name without NUL", 0};
    uint64_t data = 0;
    for (size_t i = 0; i < image.records.size(); ++i) {
        const TAPE_RECORD& record = image.records[i];
        if (record.length > MAX_RECORD_DATA) return IMAGE_FAULT{"record length", i};
        if ((record.length == 0) != (record.data == nullptr)) return IMAGE_FAULT{"record data", i};
        if (state == IMAGE_AS_READ && record.status != REC_NONE) {
            return IMAGE_FAULT{"record status", i};
        }
        data += record.length;
    }
    if (data != image.data_size || data > MAX_IMAGE_DATA) return IMAGE_FAULT{"data size", data};
    return IMAGE_FAULT{nullptr, 0};
}
