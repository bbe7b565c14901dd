#include "host/common/attribute_rules.hpp"

#include "safe_text.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace t2w::host {
namespace {

// The namespaces a run copies, and whether copying one takes root.
struct copied_namespace {
    std::string_view prefix;
    bool needs_root;
};

constexpr std::array<copied_namespace, 3> copied_namespaces{{
    {"user.", false},
    {"security.", false},
    {"trusted.", true},
}};

// Only the trusted namespace is root's alone.
static_assert(std::count_if(copied_namespaces.begin(), copied_namespaces.end(),
                            [](const copied_namespace& space) { return space.needs_root; }) == 1 &&
              copied_namespaces.back().prefix == "trusted." && copied_namespaces.back().needs_root);

// The stored form of an access control list: a 4-byte version, then 8-byte
// entries of a 16-bit tag, 16-bit permissions and a 32-bit user or group
// id, all little-endian.
constexpr std::size_t list_header_size = 4;
constexpr std::size_t list_entry_size = 8;

// The entries that grant a named user or group access: those that only the
// list holds, and that the permission bits cannot say.
struct named_entry_tag {
    std::uint16_t tag;
    std::string_view word;
    bool is_user;
};

constexpr std::array<named_entry_tag, 2> named_entry_tags{{
    {0x02, "user", true},
    {0x08, "group", false},
}};

constexpr std::uint16_t owning_group_tag = 0x04;
constexpr std::uint16_t mask_tag = 0x10;

// Each tag is a bit of its own: the named entries are neither the owning
// group's nor the mask.
static_assert((named_entry_tags[0].tag & named_entry_tags[1].tag) == 0 &&
              ((named_entry_tags[0].tag | named_entry_tags[1].tag) &
               (owning_group_tag | mask_tag)) == 0);

// "rw-", as getfacl shows permissions.
std::string permission_text(std::uint16_t permissions)
{
    constexpr std::array<std::pair<std::uint16_t, char>, 3> bits{{{4, 'r'}, {2, 'w'}, {1, 'x'}}};
    std::string text;
    for (const auto& [bit, letter] : bits) {
        text += (permissions & bit) != 0 ? letter : '-';
    }
    return text;
}

// The named entries of a stored list, "user:alice:rw-" as getfacl shows
// them, joined by ", ".
std::string named_entries(std::span<const byte> list, const account_namer& names)
{
    std::string text;
    for (std::size_t at = list_header_size; at + list_entry_size <= list.size();
         at += list_entry_size) {
        const auto entry = list.subspan(at, list_entry_size);
        const auto tag = load_le16(entry.subspan<0, 2>());
        const auto permissions = load_le16(entry.subspan<2, 2>());
        const auto id = load_le32(entry.subspan<4, 4>());
        for (const auto& named : named_entry_tags) {
            if (named.tag != tag) {
                continue;
            }
            text += (text.empty() ? "" : ", ") + std::string{named.word} + ":" +
                    names(named.is_user, id) + ":" + permission_text(permissions);
        }
    }
    return text;
}

// The permissions of the entry tagged `tag` in a stored list, if it has
// one.
std::optional<std::uint16_t> entry_permissions(std::span<const byte> list, std::uint16_t tag)
{
    for (std::size_t at = list_header_size; at + list_entry_size <= list.size();
         at += list_entry_size) {
        const auto entry = list.subspan(at, list_entry_size);
        if (load_le16(entry.subspan<0, 2>()) == tag) {
            return load_le16(entry.subspan<2, 2>());
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> listed_names(std::string_view list)
{
    std::vector<std::string> names;
    while (!list.empty()) {
        const auto end = list.find('\0');
        names.emplace_back(list.substr(0, end));
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    }
    return names;
}

bool attribute_copied(std::string_view name, bool root)
{
    if (name == access_list_name) {
        return true;
    }
    for (const auto& space : copied_namespaces) {
        if (name.starts_with(space.prefix)) {
            return root || !space.needs_root;
        }
    }
    return false;
}

std::optional<unsigned> mode_without_list(std::span<const byte> list, unsigned mode)
{
    const auto group = entry_permissions(list, owning_group_tag);
    if (!group || !entry_permissions(list, mask_tag)) {
        return std::nullopt;
    }
    return (mode & 07777U & ~070U) | ((*group & 07U) << 3U);
}

namespace {

// The words of a loss, as done or, in a trial, as a real run would do it.
struct loss_words {
    std::string_view not_kept;
    std::string_view is_without;
    std::string_view now_say;
    std::string_view are_lost;
};
constexpr std::array<loss_words, 2> tenses{{
    {"could not be kept", "is without", "now say", "are lost"},
    {"would not be kept", "would be without", "would say", "would be lost"},
}};

}  // namespace

std::string attribute_loss(std::string_view name, std::span<const byte> value,
                           const std::string& why, const std::string& shown,
                           const account_namer& names, bool trial)
{
    const auto& words = tenses[trial ? 1 : 0];
    const auto because = " (" + why + ")";
    const std::string not_kept{words.not_kept};
    if (name != access_list_name) {
        return "its extended attribute " + shown_as_typed(name) + " " + not_kept + because +
               "; the new " + shown + " " + std::string{words.is_without} + " it";
    }
    const auto who = "only the permission bits " + std::string{words.now_say} +
                     " who may read and write the new " + shown;
    if (value.empty()) {
        return "its access control list " + not_kept + because + "; " + who;
    }
    const auto entries = named_entries(value, names);
    if (entries.empty()) {
        return "";
    }
    return "its access control list " + not_kept + because + ": the entries " + entries + " " +
           std::string{words.are_lost} + ", and " + who;
}

std::string attributes_not_listed(const std::string& why, const std::string& shown, bool trial)
{
    return "its extended attributes could not be listed (" + why + "); the new " + shown + " " +
           std::string{tenses[trial ? 1 : 0].is_without} + " them";
}

}  // namespace t2w::host
