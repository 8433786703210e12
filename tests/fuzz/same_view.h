#pragma once
// Whether two views read the same through every operation the readers use: kind, scalars
// (reals bit for bit), sizes, members in order, lookups by key (a repeated key included) and
// array elements. Two such views give the same records, field by field.
#include <cstring>
#include <string>
#include <vector>

#include "models/json_view.h"

namespace fuzz {

// The kind, a whole zero counted as signed: the parsed document does not keep the sign of
// "-0", which the tree parser alone turns into a signed zero. Nothing reads the difference
// (both are whole, equal, and print as 0).
inline Json::value_t kindOf(JsonView v) {
    const Json::value_t t = v.type();
    if (t == Json::value_t::number_unsigned && v.unsignedInteger() == 0)
        return Json::value_t::number_integer;
    return t;
}

inline bool sameView(JsonView a, JsonView b) {
    if (kindOf(a) != kindOf(b)) return false;
    switch (a.type()) {
        case Json::value_t::null:
            return true;
        case Json::value_t::boolean:
            return a.boolean() == b.boolean();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return a.integer() == b.integer() && a.unsignedInteger() == b.unsignedInteger() &&
                   a.real() == b.real();
        case Json::value_t::number_float: {
            const double x = a.real();
            const double y = b.real();
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        case Json::value_t::string:
            return a.text() == b.text();
        case Json::value_t::array: {
            if (a.size() != b.size()) return false;
            auto i = a.begin();
            auto j = b.begin();
            size_t n = 0;
            for (; i != a.end() && j != b.end(); ++i, ++j, ++n)
                if (!sameView(*i, *j)) return false;
            return !(i != a.end()) && !(j != b.end()) && n == a.size();
        }
        case Json::value_t::object: {
            if (a.size() != b.size()) return false;
            std::vector<std::pair<std::string, JsonView>> left;
            std::vector<std::pair<std::string, JsonView>> right;
            a.forEachMember([&](std::string_view k, JsonView v) { left.emplace_back(k, v); });
            b.forEachMember([&](std::string_view k, JsonView v) { right.emplace_back(k, v); });
            if (left.size() != right.size() || left.size() != a.size()) return false;
            for (size_t k = 0; k < left.size(); ++k) {
                if (left[k].first != right[k].first) return false;
                if (!sameView(left[k].second, right[k].second)) return false;
                if (!sameView(a.member(left[k].first), b.member(left[k].first))) return false;
                if (!sameView(a.member(left[k].first), left[k].second)) return false;
            }
            const std::string absent = "\x01" "absent";
            return a.member(absent).is_null() && b.member(absent).is_null();
        }
        default:
            return false;
    }
}

// The same, and a view's tree is the other's as the tree parser built it.
inline bool sameValue(JsonView parsed, const Json& tree) {
    if (!sameView(parsed, tree)) return false;
    const Json rebuilt = parsed.toJson();
    return rebuilt == tree && rebuilt.dump(-1, ' ', false, Json::error_handler_t::replace) ==
                                  tree.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace fuzz
