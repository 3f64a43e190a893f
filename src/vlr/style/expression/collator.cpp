/*
 * Allocates the two flags once per constructed collator, behind the pointer its copies share.
 */
#include <vlr/style/expression/collator.hpp>

namespace vlr::style::expression {

Collator::Collator(bool caseSensitive, bool diacriticSensitive)
    : options_(std::make_shared<const Options>(Options{caseSensitive, diacriticSensitive})) {}

} // namespace vlr::style::expression
