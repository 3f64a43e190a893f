#pragma once

#include <memory>

namespace vlr::style::expression {

// A string collator value. Copies share one immutable comparison object; no
// locale is held, so equality looks at the two sensitivities only.
class Collator {
public:
    Collator(bool caseSensitive, bool diacriticSensitive);

    bool caseSensitive() const { return options_->caseSensitive; }
    bool diacriticSensitive() const { return options_->diacriticSensitive; }

    bool operator==(const Collator& other) const {
        return caseSensitive() == other.caseSensitive() && diacriticSensitive() == other.diacriticSensitive();
    }

private:
    struct Options {
        bool caseSensitive;
        bool diacriticSensitive;
    };
    std::shared_ptr<const Options> options_;
};

} // namespace vlr::style::expression
