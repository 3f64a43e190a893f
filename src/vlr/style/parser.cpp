#include <vlr/style/parser.hpp>

#include <vlr/util/exception.hpp>

namespace vlr::style {

std::exception_ptr StyleDocumentParser::parse(const std::string&) {
    return std::make_exception_ptr(util::StyleParseException("style documents cannot be parsed yet"));
}

} // namespace vlr::style
