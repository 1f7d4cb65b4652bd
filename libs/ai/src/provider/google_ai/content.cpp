/*
 * Converts message content into Google AI parts, moving the data out of the input. A bare text
 * gives exactly one part, even when empty; a list gives one part for each text or base64 image, in
 * order. Other kinds of entry are passed over, so the result can be empty.
 */
#include "ai/provider/google_ai/content.h"

#include <utility>

#include "ai/provider/image_media_type.h"

namespace ai::provider::google_ai {

namespace {
// Lets an image sent back without its original signature pass the service's check.
constexpr std::string_view kSkipSignatureMarker = "skip_thought_signature_validator";
}  // namespace

std::vector<Part> parts_from_message_content(RequestContent content) {
  std::vector<Part> parts;
  if (SharedString* text = std::get_if<SharedString>(&content)) {
    parts.emplace_back(TextPart{std::move(*text), std::nullopt, std::nullopt});
    return parts;
  }
  for (ContentPart& part : std::get<std::vector<ContentPart>>(content)) {
    if (SharedString* text = std::get_if<SharedString>(&part)) {
      parts.emplace_back(TextPart{std::move(*text), std::nullopt, std::nullopt});
    } else if (Base64File* image = std::get_if<Base64File>(&part)) {
      // The type is worked out from the image data itself, so this must come before base64 is
      // moved into the part.
      const SharedString mime_type = SharedString::from_static(image_media_type(image->base64.view()));
      parts.emplace_back(InlineDataPart{InlineData{mime_type, std::move(image->base64), std::nullopt},
                                        SharedString::from_static(kSkipSignatureMarker)});
    }
  }
  return parts;
}

}  // namespace ai::provider::google_ai
