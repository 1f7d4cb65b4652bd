// Command tables. Classes follow Unicode's math classes as typst reads them.
#include "symbols.h"

#include <algorithm>
#include <array>
#include <utility>

namespace xtypst::detail {
namespace {

using enum MathClass;

// One row of the symbol table: a command name and the data find_symbol hands back for it. class_of
// scans the same rows by info.c, so adding a row can also change the class of a typed character.
struct Entry {
  // The name has no backslash and its case counts: Delta and delta are separate rows with separate
  // characters.
  std::string_view name;
  // The typst view points at a string literal, so copies of this value stay valid for the whole
  // run. Two rows may share a character, as le and leq both give ≤.
  SymbolInfo info;
};

// Sorted by name (checked once at first use).
constexpr Entry kSymbols[] = {
    {"AA", {U'Å', Alphabetic, ""}},
    {"Delta", {U'Δ', Alphabetic, "Delta"}},
    {"Downarrow", {U'⇓', Relation, ""}},
    {"Gamma", {U'Γ', Alphabetic, "Gamma"}},
    {"Im", {U'ℑ', Normal, ""}},
    {"Lambda", {U'Λ', Alphabetic, "Lambda"}},
    {"Leftarrow", {U'⇐', Relation, ""}},
    {"Leftrightarrow", {U'⇔', Relation, ""}},
    {"Longleftarrow", {U'⟸', Relation, ""}},
    {"Longleftrightarrow", {U'⟺', Relation, ""}},
    {"Longrightarrow", {U'⟹', Relation, ""}},
    {"Omega", {U'Ω', Alphabetic, "Omega"}},
    {"Phi", {U'Φ', Alphabetic, "Phi"}},
    {"Pi", {U'Π', Alphabetic, "Pi"}},
    {"Psi", {U'Ψ', Alphabetic, "Psi"}},
    {"Re", {U'ℜ', Normal, ""}},
    {"Rightarrow", {U'⇒', Relation, ""}},
    {"Sigma", {U'Σ', Alphabetic, "Sigma"}},
    {"Theta", {U'Θ', Alphabetic, "Theta"}},
    {"Uparrow", {U'⇑', Relation, ""}},
    {"Upsilon", {U'Υ', Alphabetic, "Upsilon"}},
    {"Vert", {U'‖', Fence, ""}},
    {"Xi", {U'Ξ', Alphabetic, "Xi"}},
    {"aleph", {U'ℵ', Normal, ""}},
    {"alpha", {U'α', Alphabetic, "alpha"}},
    {"amalg", {U'⨿', Binary, ""}},
    {"angle", {U'∠', Normal, ""}},
    {"approx", {U'≈', Relation, ""}},
    {"ast", {U'∗', Binary, ""}},
    {"asymp", {U'≍', Relation, ""}},
    {"backslash", {U'\\', Normal, ""}},
    {"beta", {U'β', Alphabetic, "beta"}},
    {"bigcap", {U'⋂', Large, ""}},
    {"bigcirc", {U'◯', Binary, ""}},
    {"bigcup", {U'⋃', Large, ""}},
    {"bigodot", {U'⨀', Large, ""}},
    {"bigoplus", {U'⨁', Large, ""}},
    {"bigotimes", {U'⨂', Large, ""}},
    {"bigsqcup", {U'⨆', Large, ""}},
    {"bigstar", {U'★', Normal, ""}},
    {"bigtriangledown", {U'▽', Binary, ""}},
    {"bigtriangleup", {U'△', Binary, ""}},
    {"biguplus", {U'⨄', Large, ""}},
    {"bigvee", {U'⋁', Large, ""}},
    {"bigwedge", {U'⋀', Large, ""}},
    {"bot", {U'⊥', Normal, ""}},
    {"bowtie", {U'⋈', Relation, ""}},
    {"box", {U'□', Normal, ""}},
    {"bullet", {U'∙', Binary, ""}},
    {"cap", {U'∩', Binary, ""}},
    {"cdot", {U'⋅', Binary, ""}},
    {"cdots", {U'⋯', Normal, ""}},
    {"chi", {U'χ', Alphabetic, "chi"}},
    {"circ", {U'∘', Binary, ""}},
    {"clubsuit", {U'♣', Normal, ""}},
    {"colon", {U':', Punctuation, ""}},
    {"cong", {U'≅', Relation, ""}},
    {"coprod", {U'∐', Large, ""}},
    {"cup", {U'∪', Binary, ""}},
    {"dagger", {U'†', Binary, ""}},
    {"dashv", {U'⊣', Relation, ""}},
    {"ddagger", {U'‡', Binary, ""}},
    {"ddots", {U'⋱', Normal, ""}},
    {"degree", {U'°', Normal, ""}},
    {"delta", {U'δ', Alphabetic, "delta"}},
    {"diamond", {U'⋄', Binary, ""}},
    {"diamondsuit", {U'♢', Normal, ""}},
    {"div", {U'÷', Binary, ""}},
    {"dots", {U'…', Normal, ""}},
    {"dotsb", {U'⋯', Normal, ""}},
    {"dotsc", {U'…', Normal, ""}},
    {"downarrow", {U'↓', Relation, ""}},
    {"ell", {U'ℓ', Alphabetic, ""}},
    {"emptyset", {U'∅', Normal, ""}},
    {"epsilon", {U'ϵ', Alphabetic, "epsilon.alt"}},
    {"equiv", {U'≡', Relation, ""}},
    {"eta", {U'η', Alphabetic, "eta"}},
    {"exists", {U'∃', Normal, ""}},
    {"flat", {U'♭', Normal, ""}},
    {"forall", {U'∀', Normal, ""}},
    {"frown", {U'⌢', Relation, ""}},
    {"gamma", {U'γ', Alphabetic, "gamma"}},
    {"ge", {U'≥', Relation, ""}},
    {"geq", {U'≥', Relation, ""}},
    {"geqslant", {U'⩾', Relation, ""}},
    {"gets", {U'←', Relation, ""}},
    {"gg", {U'≫', Relation, ""}},
    {"hbar", {U'ℏ', Alphabetic, ""}},
    {"heartsuit", {U'♡', Normal, ""}},
    {"hookleftarrow", {U'↩', Relation, ""}},
    {"hookrightarrow", {U'↪', Relation, ""}},
    {"iff", {U'⟺', Relation, ""}},
    {"iiint", {U'∭', Large, ""}},
    {"iint", {U'∬', Large, ""}},
    {"imath", {U'ı', Alphabetic, ""}},
    {"implies", {U'⟹', Relation, ""}},
    {"in", {U'∈', Relation, ""}},
    {"infty", {U'∞', Normal, ""}},
    {"int", {U'∫', Large, ""}},
    {"iota", {U'ι', Alphabetic, "iota"}},
    {"jmath", {U'ȷ', Alphabetic, ""}},
    {"kappa", {U'κ', Alphabetic, "kappa"}},
    {"lambda", {U'λ', Alphabetic, "lambda"}},
    {"land", {U'∧', Binary, ""}},
    {"langle", {U'⟨', Opening, ""}},
    {"lbrace", {U'{', Opening, ""}},
    {"lbrack", {U'[', Opening, ""}},
    {"lceil", {U'⌈', Opening, ""}},
    {"ldots", {U'…', Normal, ""}},
    {"le", {U'≤', Relation, ""}},
    {"leftarrow", {U'←', Relation, ""}},
    {"leftrightarrow", {U'↔', Relation, ""}},
    {"leq", {U'≤', Relation, ""}},
    {"leqslant", {U'⩽', Relation, ""}},
    {"lfloor", {U'⌊', Opening, ""}},
    {"ll", {U'≪', Relation, ""}},
    {"lnot", {U'¬', Normal, ""}},
    {"longleftarrow", {U'⟵', Relation, ""}},
    {"longleftrightarrow", {U'⟷', Relation, ""}},
    {"longmapsto", {U'⟼', Relation, ""}},
    {"longrightarrow", {U'⟶', Relation, ""}},
    {"lor", {U'∨', Binary, ""}},
    {"lvert", {U'|', Opening, ""}},
    {"lVert", {U'‖', Opening, ""}},
    {"mapsto", {U'↦', Relation, ""}},
    {"mid", {U'∣', Relation, ""}},
    {"models", {U'⊧', Relation, ""}},
    {"mp", {U'∓', Vary, ""}},
    {"mu", {U'μ', Alphabetic, "mu"}},
    {"nabla", {U'∇', Normal, ""}},
    {"natural", {U'♮', Normal, ""}},
    {"ne", {U'≠', Relation, ""}},
    {"nearrow", {U'↗', Relation, ""}},
    {"neg", {U'¬', Normal, ""}},
    {"neq", {U'≠', Relation, ""}},
    {"nexists", {U'∄', Normal, ""}},
    {"ni", {U'∋', Relation, ""}},
    {"nleq", {U'≰', Relation, ""}},
    {"nmid", {U'∤', Relation, ""}},
    {"notin", {U'∉', Relation, ""}},
    {"nparallel", {U'∦', Relation, ""}},
    {"nu", {U'ν', Alphabetic, "nu"}},
    {"nwarrow", {U'↖', Relation, ""}},
    {"odot", {U'⊙', Binary, ""}},
    {"oint", {U'∮', Large, ""}},
    {"omega", {U'ω', Alphabetic, "omega"}},
    {"ominus", {U'⊖', Binary, ""}},
    {"oplus", {U'⊕', Binary, ""}},
    {"oslash", {U'⊘', Binary, ""}},
    {"otimes", {U'⊗', Binary, ""}},
    {"parallel", {U'∥', Relation, ""}},
    {"partial", {U'∂', Alphabetic, ""}},
    {"perp", {U'⟂', Relation, ""}},
    {"phi", {U'ϕ', Alphabetic, "phi.alt"}},
    {"pi", {U'π', Alphabetic, "pi"}},
    {"pm", {U'±', Vary, ""}},
    {"prec", {U'≺', Relation, ""}},
    {"preceq", {U'⪯', Relation, ""}},
    {"prime", {U'′', Normal, ""}},
    {"prod", {U'∏', Large, ""}},
    {"propto", {U'∝', Relation, ""}},
    {"psi", {U'ψ', Alphabetic, "psi"}},
    {"rangle", {U'⟩', Closing, ""}},
    {"rbrace", {U'}', Closing, ""}},
    {"rbrack", {U']', Closing, ""}},
    {"rceil", {U'⌉', Closing, ""}},
    {"rfloor", {U'⌋', Closing, ""}},
    {"rho", {U'ρ', Alphabetic, "rho"}},
    {"rightarrow", {U'→', Relation, ""}},
    {"rightleftharpoons", {U'⇌', Relation, ""}},
    {"rvert", {U'|', Closing, ""}},
    {"rVert", {U'‖', Closing, ""}},
    {"searrow", {U'↘', Relation, ""}},
    {"setminus", {U'∖', Binary, ""}},
    {"sharp", {U'♯', Normal, ""}},
    {"sigma", {U'σ', Alphabetic, "sigma"}},
    {"sim", {U'∼', Relation, ""}},
    {"simeq", {U'≃', Relation, ""}},
    {"smile", {U'⌣', Relation, ""}},
    {"spadesuit", {U'♠', Normal, ""}},
    {"sqcap", {U'⊓', Binary, ""}},
    {"sqcup", {U'⊔', Binary, ""}},
    {"sqsubseteq", {U'⊑', Relation, ""}},
    {"sqsupseteq", {U'⊒', Relation, ""}},
    {"star", {U'⋆', Binary, ""}},
    {"subset", {U'⊂', Relation, ""}},
    {"subseteq", {U'⊆', Relation, ""}},
    {"subsetneq", {U'⊊', Relation, ""}},
    {"succ", {U'≻', Relation, ""}},
    {"succeq", {U'⪰', Relation, ""}},
    {"sum", {U'∑', Large, ""}},
    {"supset", {U'⊃', Relation, ""}},
    {"supseteq", {U'⊇', Relation, ""}},
    {"supsetneq", {U'⊋', Relation, ""}},
    {"swarrow", {U'↙', Relation, ""}},
    {"tau", {U'τ', Alphabetic, "tau"}},
    {"therefore", {U'∴', Normal, ""}},
    {"theta", {U'θ', Alphabetic, "theta"}},
    {"times", {U'×', Binary, ""}},
    {"to", {U'→', Relation, ""}},
    {"top", {U'⊤', Normal, ""}},
    {"triangle", {U'△', Normal, ""}},
    {"triangleleft", {U'◁', Binary, ""}},
    {"triangleright", {U'▷', Binary, ""}},
    {"uparrow", {U'↑', Relation, ""}},
    {"uplus", {U'⊎', Binary, ""}},
    {"upsilon", {U'υ', Alphabetic, "upsilon"}},
    {"varepsilon", {U'ε', Alphabetic, "epsilon"}},
    {"varkappa", {U'ϰ', Alphabetic, ""}},
    {"varnothing", {U'⌀', Normal, ""}},
    {"varphi", {U'φ', Alphabetic, "phi"}},
    {"varpi", {U'ϖ', Alphabetic, ""}},
    {"varrho", {U'ϱ', Alphabetic, ""}},
    {"varsigma", {U'ς', Alphabetic, ""}},
    {"vartheta", {U'ϑ', Alphabetic, ""}},
    {"vdash", {U'⊢', Relation, ""}},
    {"vdots", {U'⋮', Normal, ""}},
    {"vee", {U'∨', Binary, ""}},
    {"vert", {U'|', Fence, ""}},
    {"wedge", {U'∧', Binary, ""}},
    {"wp", {U'℘', Alphabetic, ""}},
    {"wr", {U'≀', Binary, ""}},
    {"xi", {U'ξ', Alphabetic, "xi"}},
    {"zeta", {U'ζ', Alphabetic, "zeta"}},
};

// lookup does a binary search here, so rows must stay in byte order of the key. Uppercase sorts
// before lowercase in ASCII, which puts Pr ahead of arccos, and a prefix sorts before its
// extensions: lim, liminf, limsup. The printed name can differ from the key, as liminf gives "lim
// inf" with a space.
constexpr std::pair<std::string_view, FunctionInfo> kFunctions[] = {
    {"Pr", {"Pr", true}},        {"arccos", {"arccos", false}}, {"arcsin", {"arcsin", false}},
    {"arctan", {"arctan", false}}, {"arg", {"arg", false}},      {"cos", {"cos", false}},
    {"cosh", {"cosh", false}},   {"cot", {"cot", false}},       {"coth", {"coth", false}},
    {"csc", {"csc", false}},     {"deg", {"deg", false}},       {"det", {"det", true}},
    {"dim", {"dim", false}},     {"exp", {"exp", false}},       {"gcd", {"gcd", true}},
    {"hom", {"hom", false}},     {"inf", {"inf", true}},        {"ker", {"ker", false}},
    {"lg", {"lg", false}},       {"lim", {"lim", true}},        {"liminf", {"lim inf", true}},
    {"limsup", {"lim sup", true}}, {"ln", {"ln", false}},       {"log", {"log", false}},
    {"max", {"max", true}},      {"min", {"min", true}},        {"sec", {"sec", false}},
    {"sin", {"sin", false}},     {"sinh", {"sinh", false}},     {"sup", {"sup", true}},
    {"tan", {"tan", false}},     {"tanh", {"tanh", false}},
};

// Also binary searched, so keep the keys in byte order. The values are combining marks, not
// spacing characters, and two keys may share one: hat and widehat both give U+0302, so the mark
// alone doesn't tell which command was read.
constexpr std::pair<std::string_view, char32_t> kAccents[] = {
    {"acute", U'\u0301'}, {"bar", U'\u0304'},  {"breve", U'\u0306'}, {"check", U'\u030C'},
    {"ddot", U'\u0308'},  {"dot", U'\u0307'},  {"grave", U'\u0300'}, {"hat", U'\u0302'},
    {"mathring", U'\u030A'}, {"tilde", U'\u0303'}, {"vec", U'\u20D7'}, {"widehat", U'\u0302'},
    {"widetilde", U'\u0303'},
};

// Pairs of a plain character and its negated form, matched on the first member. They are in no
// code point order, which is why negated walks them instead of calling lookup; a new pair can go
// anywhere as long as its first member is not listed already.
constexpr std::pair<char32_t, char32_t> kNegations[] = {
    {U'=', U'≠'}, {U'<', U'≮'}, {U'>', U'≯'}, {U'∈', U'∉'}, {U'∋', U'∌'}, {U'⊂', U'⊄'},
    {U'⊃', U'⊅'}, {U'⊆', U'⊈'}, {U'⊇', U'⊉'}, {U'≤', U'≰'}, {U'≥', U'≱'}, {U'∼', U'≁'},
    {U'≃', U'≄'}, {U'≅', U'≇'}, {U'≈', U'≉'}, {U'≡', U'≢'}, {U'∣', U'∤'}, {U'∥', U'∦'},
    {U'→', U'↛'}, {U'←', U'↚'}, {U'↔', U'↮'}, {U'⇒', U'⇏'}, {U'⇐', U'⇍'}, {U'⇔', U'⇎'},
    {U'∃', U'∄'}, {U'≺', U'⊀'}, {U'≻', U'⊁'}, {U'⊢', U'⊬'}, {U'⊨', U'⊭'},
};

// Finds the row whose first member equals key in a table sorted ascending by that member, or
// returns null. N is deduced from the array, so the bounds follow the table when rows are added.
// The pointer goes into the static table and needs no freeing.
template <typename T, std::size_t N, typename Key>
const T* lookup(const T (&table)[N], Key key) {
  const T* end = table + N;
  // lower_bound gives the first row not less than key. Searching kAccents for "dot" narrows 13
  // rows down to the one after ddot; a table out of order could steer the search past a row that
  // is there.
  const T* it = std::lower_bound(table, end, key, [](const T& e, Key k) { return e.first < k; });
  // An absent key still lands somewhere: "foo" in kAccents stops at grave, and one greater than
  // every key stops at end. So end is ruled out first, as it must not be read, and then the key is
  // compared.
  return it != end && it->first == key ? it : nullptr;
}

}  // namespace

// Compares whole names, so "in" does not match "int" or "infty". The scan doesn't depend on row
// order, and if a name were listed twice the earlier row would win.
std::optional<SymbolInfo> find_symbol(std::string_view command) {
  // Linear: the table is small and looked up once per command of a formula.
  for (const Entry& e : kSymbols)
    if (e.name == command) return e.info;
  return std::nullopt;
}

// Expects the bare name, without the backslash. The result is a copy of the row's value, whose
// name views a literal and so outlives the caller's command string.
std::optional<FunctionInfo> find_function(std::string_view command) {
  if (const auto* e = lookup(kFunctions, command)) return e->second;
  return std::nullopt;
}

std::optional<char32_t> find_accent(std::string_view command) {
  if (const auto* e = lookup(kAccents, command)) return e->second;
  return std::nullopt;
}

// Takes the character, not a command name, so ∈ gives ∉ however it was written. Each pair works
// one way: ∉ is not a first member and gives an empty result.
std::optional<char32_t> negated(char32_t c) {
  for (const auto& [plain, neg] : kNegations)
    if (plain == c) return neg;
  return std::nullopt;
}

// Settles the common typed characters first and then falls back on the symbol table. The order
// matters because the switch may differ from the table: ':' is a Relation here, while the colon
// command carries Punctuation in its own row.
MathClass class_of(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return Alphabetic;
  if (c >= '0' && c <= '9') return Normal;
  switch (c) {
    // Vary is for signs that can be binary or unary, as in a − b and −b. The ASCII hyphen and
    // U+2212 are treated alike.
    case '+': case U'−': case '-': case U'±': case U'∓': return Vary;
    case '*': case U'∗': case U'×': case U'⋅': case U'÷': case U'∘': return Binary;
    case '=': case '<': case '>': case U'≠': case U'≤': case U'≥': case ':': return Relation;
    case '(': case '[': case '{': case U'⟨': case U'⌈': case U'⌊': return Opening;
    case ')': case ']': case '}': case U'⟩': case U'⌉': case U'⌋': return Closing;
    // A bar looks the same on both sides, so it is a Fence here; the table's lvert and rvert rows,
    // which give '|' a side, are never reached for it.
    case '|': case U'‖': return Fence;
    case ',': case ';': return Punctuation;
    case '/': case '.': case '!': case '?': case '\'': return Normal;
    default: break;
  }
  // Some characters have several rows, and the first in table order decides. △ is listed as
  // bigtriangleup (Binary) ahead of triangle (Normal), so it comes out Binary; moving rows can
  // therefore change results.
  for (const Entry& e : kSymbols)
    if (e.info.c == c) return e.info.cls;
  return Normal;
}

// Appends c to out as one to four UTF-8 bytes, leaving what out already holds. The lead byte tells
// the length and each later byte carries six bits under the 10 prefix. c should be a valid code
// point, as its range isn't tested.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes take 4 + 6 + 6 bits. U+20D7, the vec accent, becomes E2 83 97: 0x20D7 >> 12 is
    // 2, the middle six bits are 0x03 and the low six 0x17.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Four bytes are needed beyond U+FFFF, where the math alphabets of styled_char lie: U+1D434
    // becomes F0 9D 90 B4.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace xtypst::detail
