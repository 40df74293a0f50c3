#pragma once
// CZArguments: the attributes of the page element that embeds the plug-in,
// as a binary search tree keyed by the lower-cased name, with typed look-ups.
// It lives only while an instance is created. Names compare as byte strings
// and ignore ASCII letter case; values keep their case. The tree is never
// rebalanced, so its shape follows the page's attribute order; the first
// attribute of a name wins. Number conversions follow the C library's
// text-to-number rules in the "C" locale, whatever the process locale is
// (a browser may run with a decimal comma).
#include "foundation/text/String.h"

#include <cstdint>
#include <memory>
#include <string_view>

class CZArgumentNode {
public:
    CZArgumentNode() = default;
    CZArgumentNode(const CZArgumentNode&) = delete;
    CZArgumentNode& operator=(const CZArgumentNode&) = delete;
    // Deletes both subtrees without recursing, however deep the tree is.
    ~CZArgumentNode();

    // The value's characters, or "" when the value is empty.
    const char* GetValueText() const { return m_value.GetText(); }

    CZString m_name;   // lower-cased (ASCII letters only; bytes of 128 and above unchanged)
    CZString m_value;  // as the page gave it; a null value is the empty text
    std::unique_ptr<CZArgumentNode> m_left;   // names that compare smaller
    std::unique_ptr<CZArgumentNode> m_right;  // names that compare greater
};

class CZArguments {
public:
    // Builds the tree from count parallel names and values (null texts are
    // empty). Nothing is built when count is 0 or less, or when names is null.
    CZArguments(int16_t count, const char* const* names, const char* const* values);
    CZArguments(const CZArguments&) = delete;
    CZArguments& operator=(const CZArguments&) = delete;
    ~CZArguments() = default;

    // Each look-up ignores the letter case of name and answers whether the
    // tree holds it; on a miss the output is left untouched.
    bool GetString(std::string_view name, CZString& out) const;
    // Text to long: leading white space, an optional sign, decimal digits
    // (0 when there are none), saturating at the 32-bit range.
    bool GetInt(std::string_view name, int32_t& out) const;
    // Text to double, then to float (beyond the float range: +-infinity).
    bool GetFloat(std::string_view name, float& out) const;
    // True exactly when the value is the text "true".
    bool GetBool(std::string_view name, bool& out) const;

    const CZArgumentNode* GetRoot() const { return m_root.get(); }

private:
    const CZArgumentNode* Find(std::string_view name) const;

    std::unique_ptr<CZArgumentNode> m_root;
};
