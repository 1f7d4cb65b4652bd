#pragma once
// The bundled configurations, compiled once each on first use from any thread.

#include "syntax/syntax_manager.h"

namespace syntax::syntax_manager {

// Null when the language has no bundled grammar or its queries do not compile.
const HighlightConfiguration* bundled_configuration(BundledConfigurations& bundled, SyntaxLanguage language);

}  // namespace syntax::syntax_manager
