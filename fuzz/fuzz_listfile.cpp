// The camera list loader: parse, check every element as the load does (a
// password in an address taken out of it), and write the list back as a save
// would (with a failed element's tail kept).
#include "core/cameraconfig.h"
#include "core/cameralistfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CameraListFile::ReadResult read =
        CameraListFile::parse(reinterpret_cast<const char*>(data), size);
    if (!read.error.empty())
        return 0;
    std::vector<CameraConfig> records;
    CameraConfig tail = CameraConfig::array();
    for (std::size_t i = 0; i < read.elements.size(); ++i) {
        if (!check_camera_record(read.elements[i]).empty()) {
            tail = CameraConfig(read.elements.begin() + std::ptrdiff_t(i), read.elements.end());
            break;
        }
        CameraConfig record = read.elements[i];
        // A password in an address is taken into the record's own members;
        // a record whose address changed is checked again, as a valid one.
        if (take_credentials_from_address(record) && !check_camera_record(record).empty())
            __builtin_trap();
        record["url"] = build_url(record);
        (void)record_resolution(record);
        records.push_back(std::move(record));
    }
    std::vector<const CameraConfig*> list;
    for (const CameraConfig& record : records)
        list.push_back(&record);
    const std::string text = CameraListFile::render(list, tail);
    // What a save writes loads back.
    if (!CameraListFile::parse(text.data(), text.size()).error.empty())
        __builtin_trap();
    return 0;
}
