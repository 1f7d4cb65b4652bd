#pragma once
// The media type of Base64 image data, read from the image's own signature: request parts carry
// the data without a type, and a provider told the wrong type may refuse or misread the image.

#include <string>
#include <string_view>

namespace ai::provider {

// "image/png", "image/jpeg", "image/gif" or "image/webp"; "image/png" when the first bytes match
// none of them (the type request parts were made for).
std::string_view image_media_type(std::string_view base64);

// "data:" + the media type + ";base64," + the data.
std::string image_data_url(std::string_view base64);

}  // namespace ai::provider
