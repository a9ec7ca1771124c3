// The libFuzzer entry: each input is one query text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "query_road.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lorvo::fuzz::run_query_road(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
