// The codec and debug rendering of one large wire type, compiled here alone.

#include "ai/provider/open_ai/language_model/responses_api/request/request.h"

XJSON_INSTANTIATE_ENCODE(ai::provider::open_ai::language_model::responses_api::request::InputItem);
AI_DEBUG_INSTANTIATE(ai::provider::open_ai::language_model::responses_api::request::InputItem);
