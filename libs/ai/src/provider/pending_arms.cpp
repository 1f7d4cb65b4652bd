/*
 * Defines the Ollama arm as a coroutine that fails with an error naming the provider.
 */
#include "provider/arms.h"
namespace ai::provider::arms {
#define PENDING(f) Arm f(Provider p, LanguageRequest) { co_return xstd::make_error(std::string(p.inner().name.view()) + " language requests are not available in this version"); }
PENDING(ollama)
}
