// The codec and debug rendering of one large wire type, compiled here alone.

#include "ai/provider/open_ai/language_model/responses_api/response/response.h"

XJSON_INSTANTIATE_DECODE(ai::provider::open_ai::language_model::responses_api::response::Response);
AI_DEBUG_INSTANTIATE(ai::provider::open_ai::language_model::responses_api::response::Response);
