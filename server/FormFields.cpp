/*
 * Decodes application/x-www-form-urlencoded bodies and reads cookies from request headers.
 * FormDecode turns '+' into a space and %XX into its byte. FormFields splits a body on '&' and
 * then on the first '=' into decoded pairs kept in arrival order; get and has search from the
 * front, so the first of duplicate names wins. CookieValue scans every Cookie header in turn for a
 * name=value pair.
 */
#include "Service.h"

#include "HttpServer.h"

namespace twserver {
namespace {

// Value of one hex digit in either case, or -1 for any other character.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// A '%' not followed by two hex digits is copied as is, so "%zz" stays "%zz" while "a%41+b"
// becomes "aA b".
std::string FormDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0
                   && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// A field without '=' is kept with an empty value, so has() finds it while get() returns "".
FormFields::FormFields(const std::string &body)
{
    size_t start = 0;
    // The <= makes the text after a trailing '&' one more (empty) part, which the empty check
    // below drops; "a=1&&b" gives two fields.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string_view part(body.data() + start, end - start);
        if (!part.empty()) {
            const size_t eq = part.find('=');
            if (eq == std::string_view::npos)
                m_fields.emplace_back(FormDecode(part), std::string());
            else
                m_fields.emplace_back(FormDecode(part.substr(0, eq)), FormDecode(part.substr(eq + 1)));
        }
        start = end + 1;
    }
}

// Returns "" both for a missing name and for a name with an empty value; has() tells them apart.
std::string FormFields::get(const std::string &name) const
{
    for (const auto &[key, value] : m_fields)
        if (key == name)
            return value;
    return {};
}

bool FormFields::has(const std::string &name) const
{
    for (const auto &field : m_fields)
        if (field.first == name)
            return true;
    return false;
}

// Returns the first pair whose name matches exactly, searching Cookie headers in arrival order; ""
// when none matches.
std::string CookieValue(const Request &request, std::string_view name)
{
    const size_t headers = request.get_header_value_count("Cookie");
    for (size_t h = 0; h < headers; ++h) {
        const std::string header = request.get_header_value("Cookie", h);
        size_t start = 0;
        while (start < header.size()) {
            size_t end = header.find(';', start);
            if (end == std::string::npos)
                end = header.size();
            std::string_view pair(header.data() + start, end - start);
            // Only leading spaces are dropped, so "a=1; b=2" finds "b"; spaces before '=' or in
            // the value are kept.
            while (!pair.empty() && pair.front() == ' ')
                pair.remove_prefix(1);
            const size_t eq = pair.find('=');
            if (eq != std::string_view::npos && pair.substr(0, eq) == name)
                return std::string(pair.substr(eq + 1));
            start = end + 1;
        }
    }
    return {};
}

} // namespace twserver
