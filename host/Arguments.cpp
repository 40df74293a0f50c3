#include "host/Arguments.h"

#include <locale.h>
#include <stdlib.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

namespace {

// Frees a tree node by node: a node with a left child is rotated right until
// the top has none, then the top is freed and its right child takes its
// place. No recursion and no allocation, whatever the tree's shape.
void DestroyTree(std::unique_ptr<CZArgumentNode> node) {
    while (node) {
        if (node->m_left) {
            std::unique_ptr<CZArgumentNode> left = std::move(node->m_left);
            node->m_left = std::move(left->m_right);
            left->m_right = std::move(node);
            node = std::move(left);
        } else {
            std::unique_ptr<CZArgumentNode> right = std::move(node->m_right);
            node = std::move(right);
        }
    }
}

std::string LowerCopy(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return lower;
}

// The "C" locale, for number conversions that must not follow the process locale.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

CZArgumentNode::~CZArgumentNode() {
    DestroyTree(std::move(m_left));
    DestroyTree(std::move(m_right));
}

CZArguments::CZArguments(int16_t count, const char* const* names, const char* const* values) {
    if (count <= 0 || !names) return;
    for (int16_t i = 0; i < count; ++i) {
        auto node = std::make_unique<CZArgumentNode>();
        node->m_name.AssignCStr(names[i]);
        node->m_name.ToLower();
        node->m_value.AssignCStr(values ? values[i] : nullptr);
        std::unique_ptr<CZArgumentNode>* slot = &m_root;
        while (*slot) {
            const int32_t order = compare_cstr(node->m_name.GetText(), (*slot)->m_name.GetText());
            if (order == 0) break;
            slot = order < 0 ? &(*slot)->m_left : &(*slot)->m_right;
        }
        // An occupied slot holds the same name: the first occurrence stays and this one is dropped.
        if (!*slot) *slot = std::move(node);
    }
}

const CZArgumentNode* CZArguments::Find(std::string_view name) const {
    const std::string key = LowerCopy(name);
    const CZArgumentNode* node = m_root.get();
    while (node) {
        const int32_t order = compare_cstr(key.c_str(), node->m_name.GetText());
        if (order == 0) return node;
        node = order < 0 ? node->m_left.get() : node->m_right.get();
    }
    return nullptr;
}

bool CZArguments::GetString(std::string_view name, CZString& out) const {
    const CZArgumentNode* node = Find(name);
    if (!node) return false;
    out = node->m_value;
    return true;
}

bool CZArguments::GetInt(std::string_view name, int32_t& out) const {
    const CZArgumentNode* node = Find(name);
    if (!node) return false;
    int32_t value = 0;
    if (!node->m_value.ParseLong(value)) value = 0;
    out = value;
    return true;
}

bool CZArguments::GetFloat(std::string_view name, float& out) const {
    const CZArgumentNode* node = Find(name);
    if (!node) return false;
    const double value = strtod_l(node->GetValueText(), nullptr, CLocale());
    if (value > FLT_MAX) {
        out = INFINITY;
    } else if (value < -FLT_MAX) {
        out = -INFINITY;
    } else {
        out = static_cast<float>(value);
    }
    return true;
}

bool CZArguments::GetBool(std::string_view name, bool& out) const {
    const CZArgumentNode* node = Find(name);
    if (!node) return false;
    out = node->m_value.View() == "true";
    return true;
}
