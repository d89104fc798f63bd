// Enchant 2, loaded at run time: the program starts and its other tools work where the
// library is missing; the spelling commands then report that instead.
#pragma once

#include <string>

#include <enchant.h>

#include "document/result.h"

namespace orvek::spell {

// The entry points of the library that the spelling code calls, resolved by dlopen.
struct EnchantLibrary {
    void* handle = nullptr;  // dlopen handle, owned; the library stays loaded until exit
    decltype(&::enchant_broker_init) broker_init = nullptr;
    decltype(&::enchant_broker_free) broker_free = nullptr;
    decltype(&::enchant_broker_describe) broker_describe = nullptr;
    decltype(&::enchant_broker_list_dicts) broker_list_dicts = nullptr;
    decltype(&::enchant_broker_request_dict) broker_request_dict = nullptr;
    decltype(&::enchant_broker_free_dict) broker_free_dict = nullptr;
    decltype(&::enchant_broker_get_error) broker_get_error = nullptr;
    decltype(&::enchant_dict_check) dict_check = nullptr;
    decltype(&::enchant_dict_suggest) dict_suggest = nullptr;
    decltype(&::enchant_dict_free_string_list) dict_free_string_list = nullptr;
    decltype(&::enchant_dict_add) dict_add = nullptr;
    decltype(&::enchant_dict_add_to_session) dict_add_to_session = nullptr;
    decltype(&::enchant_dict_is_added) dict_is_added = nullptr;
};

// The library's soname on Debian 12.
inline constexpr const char* ENCHANT_SONAME = "libenchant-2.so.2";

// Loads `soname` (once per name; later calls give the same table) and resolves every
// entry point, or says why the spelling check is not available.
Result<const EnchantLibrary*> load_enchant(const std::string& soname = ENCHANT_SONAME);

}  // namespace orvek::spell
