// Menu objects, menu resources and the menus of windows; the popup loop is popup_loop.cpp.
#include "user/menu.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gdi/user_draw.h"
#include "menu_internal.h"
#include "user/resources.h"

namespace {

using tavrin::win::menus::Item;

struct Menu {
  bool popup = false;
  std::vector<Item> items;
  DWORD style = 0;
  UINT cyMax = 0;
  HBRUSH background = nullptr;
  DWORD helpId = 0;
  ULONG_PTR data = 0;
  HWND window = nullptr;  // the popup window showing it
};

std::recursive_mutex g_lock;
std::map<HMENU, std::unique_ptr<Menu>>& Menus() {
  static auto* menus = new std::map<HMENU, std::unique_ptr<Menu>>;
  return *menus;
}
std::map<HWND, HMENU>& Bars() {
  static auto* bars = new std::map<HWND, HMENU>;
  return *bars;
}
std::map<HWND, HMENU>& SystemMenus() {
  static auto* menus = new std::map<HWND, HMENU>;
  return *menus;
}
uintptr_t g_nextHandle = 0x4000;
constexpr DWORD kErrorInvalidMenuHandle = 1401;

Menu* Find(HMENU menu) {
  auto it = Menus().find(menu);
  return it == Menus().end() ? nullptr : it->second.get();
}

HMENU NewMenu(bool popup) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  g_nextHandle += 4;
  HMENU handle = reinterpret_cast<HMENU>(g_nextHandle);
  auto menu = std::make_unique<Menu>();
  menu->popup = popup;
  Menus()[handle] = std::move(menu);
  return handle;
}

// The index of an item by position or by command (searching sub-menus: the menu holding it is returned).
Menu* Locate(HMENU handle, UINT item, UINT flags, size_t* index, HMENU* holder = nullptr) {
  Menu* menu = Find(handle);
  if (!menu) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (item >= menu->items.size()) return nullptr;
    *index = item;
    if (holder) *holder = handle;
    return menu;
  }
  for (size_t i = 0; i < menu->items.size(); ++i) {
    const Item& it = menu->items[i];
    if (!it.sub && it.id == item) {
      *index = i;
      if (holder) *holder = handle;
      return menu;
    }
  }
  for (size_t i = 0; i < menu->items.size(); ++i) {
    if (!menu->items[i].sub) continue;
    if (Menu* found = Locate(menu->items[i].sub, item, flags, index, holder)) return found;
  }
  // A popup item is found by its menu handle too.
  for (size_t i = 0; i < menu->items.size(); ++i) {
    if (menu->items[i].sub && reinterpret_cast<UINT_PTR>(menu->items[i].sub) == item) {
      *index = i;
      if (holder) *holder = handle;
      return menu;
    }
  }
  return nullptr;
}

void FillItem(Item& item, UINT flags, UINT_PTR id, LPCSTR text) {
  item.type = flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR | MF_MENUBARBREAK | MF_MENUBREAK | MFT_RADIOCHECK |
                       MF_RIGHTJUSTIFY);
  item.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
  if (flags & MF_POPUP) {
    item.sub = reinterpret_cast<HMENU>(id);
    item.id = static_cast<UINT>(id);
    if (Menu* sub = Find(item.sub)) sub->popup = true;
  } else {
    item.sub = nullptr;
    item.id = static_cast<UINT>(id);
  }
  item.text.clear();
  item.data = 0;
  item.bitmap = nullptr;
  if (item.type & MF_OWNERDRAW)
    item.data = reinterpret_cast<ULONG_PTR>(text);
  else if (item.type & MF_BITMAP)
    item.bitmap = reinterpret_cast<HBITMAP>(const_cast<char*>(text));
  else if (!(item.type & MF_SEPARATOR) && text)
    item.text = text;
}

bool ValidNewItem(UINT flags, UINT_PTR id) {
  if ((flags & MF_POPUP) && !Find(reinterpret_cast<HMENU>(id))) return false;
  return true;
}

void DestroyTree(HMENU handle) {
  auto it = Menus().find(handle);
  if (it == Menus().end()) return;
  std::unique_ptr<Menu> menu = std::move(it->second);
  Menus().erase(it);
  for (auto& item : menu->items)
    if (item.sub) DestroyTree(item.sub);
}

}  // namespace

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

BOOL DestroyMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (!Find(menu)) {
    SetLastError(kErrorInvalidMenuHandle);
    return FALSE;
  }
  DestroyTree(menu);
  for (auto* map : {&Bars(), &SystemMenus()})
    for (auto it = map->begin(); it != map->end();) it = it->second == menu ? map->erase(it) : std::next(it);
  return TRUE;
}

BOOL IsMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  return Find(menu) != nullptr;
}

namespace {

// One level of a menu template; false when the bytes end before the level does.
bool ParseLevel(const BYTE*& p, const BYTE* end, HMENU menu, int depth) {
  if (depth > 16) return false;
  for (;;) {
    if (end - p < 2) return false;
    WORD option;
    std::memcpy(&option, p, 2);
    p += 2;
    WORD id = 0;
    if (!(option & MF_POPUP)) {
      if (end - p < 2) return false;
      std::memcpy(&id, p, 2);
      p += 2;
    }
    std::string text;
    for (;;) {
      if (end - p < 2) return false;
      WORD ch;
      std::memcpy(&ch, p, 2);
      p += 2;
      if (!ch) break;
      text += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    const UINT flags = option & ~(MF_END | MF_POPUP);
    if (option & MF_POPUP) {
      HMENU sub = CreatePopupMenu();
      if (!ParseLevel(p, end, sub, depth + 1) || !AppendMenu(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub),
                                                              text.c_str())) {
        DestroyMenu(sub);
        return false;
      }
    } else {
      const UINT kind = (id == 0 && text.empty() && !(flags & (MF_GRAYED | MF_DISABLED))) ? MF_SEPARATOR : 0;
      AppendMenu(menu, flags | kind, id, kind ? nullptr : text.c_str());
    }
    if (option & MF_END) return true;
  }
}

}  // namespace

HMENU LoadMenuIndirectSized(const void* bytes, size_t size) {
  const BYTE* p = static_cast<const BYTE*>(bytes);
  if (!p || size < 4) return nullptr;
  WORD version, offset;
  std::memcpy(&version, p, 2);
  std::memcpy(&offset, p + 2, 2);
  if (version != 0 || size < 4u + offset) return nullptr;  // the extended layout is not read
  const BYTE* cursor = p + 4 + offset;
  HMENU menu = CreateMenu();
  if (!ParseLevel(cursor, p + size, menu, 0)) {
    DestroyMenu(menu);
    return nullptr;
  }
  return menu;
}

HMENU LoadMenuIndirect(const void* bytes) { return LoadMenuIndirectSized(bytes, 0x10000); }

HMENU LoadMenu(HINSTANCE instance, LPCSTR name) {
  HRSRC resource = FindResource(instance, name, RT_MENU);
  if (!resource) return nullptr;
  HGLOBAL data = LoadResource(instance, resource);
  return LoadMenuIndirectSized(LockResource(data), SizeofResource(instance, resource));
}

BOOL InsertMenu(HMENU handle, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Menu* menu = Find(handle);
  if (!menu || !ValidNewItem(flags, id)) return FALSE;
  size_t index = menu->items.size();
  if (flags & MF_BYPOSITION) {
    if (position < menu->items.size()) index = position;
  } else if (position != 0xFFFFFFFF) {
    HMENU holder = nullptr;
    Menu* at = Locate(handle, position, flags, &index, &holder);
    if (!at) return FALSE;
    menu = at;
  }
  Item item;
  FillItem(item, flags, id, text);
  menu->items.insert(menu->items.begin() + static_cast<ptrdiff_t>(index), item);
  return TRUE;
}

BOOL AppendMenu(HMENU handle, UINT flags, UINT_PTR id, LPCSTR text) {
  return InsertMenu(handle, 0xFFFFFFFF, (flags | MF_BYPOSITION), id, text);
}

BOOL ModifyMenu(HMENU handle, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  size_t index;
  Menu* menu = Locate(handle, position, flags, &index);
  if (!menu || !ValidNewItem(flags, id)) return FALSE;
  Item& item = menu->items[index];
  const HMENU oldSub = item.sub;
  FillItem(item, flags, id, text);
  if (oldSub && oldSub != item.sub) DestroyTree(oldSub);
  return TRUE;
}

BOOL RemoveMenu(HMENU handle, UINT position, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  size_t index;
  Menu* menu = Locate(handle, position, flags, &index);
  if (!menu) return FALSE;
  menu->items.erase(menu->items.begin() + static_cast<ptrdiff_t>(index));
  return TRUE;
}

BOOL DeleteMenu(HMENU handle, UINT position, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  size_t index;
  Menu* menu = Locate(handle, position, flags, &index);
  if (!menu) return FALSE;
  HMENU sub = menu->items[index].sub;
  menu->items.erase(menu->items.begin() + static_cast<ptrdiff_t>(index));
  if (sub) DestroyTree(sub);
  return TRUE;
}

int GetMenuItemCount(HMENU handle) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Menu* menu = Find(handle);
  return menu ? static_cast<int>(menu->items.size()) : -1;
}

UINT GetMenuItemID(HMENU handle, int position) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Menu* menu = Find(handle);
  if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return 0xFFFFFFFF;
  const Item& item = menu->items[static_cast<size_t>(position)];
  return item.sub ? 0xFFFFFFFF : item.id;
}

UINT GetMenuState(HMENU handle, UINT position, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  size_t index;
  Menu* menu = Locate(handle, position, flags, &index);
  if (!menu) return 0xFFFFFFFF;
  const Item& item = menu->items[index];
  UINT state = item.type | item.state;
  if (item.sub) {
    Menu* sub = Find(item.sub);
    state = (state & 0xFF) | MF_POPUP | ((sub ? static_cast<UINT>(sub->items.size()) : 0) << 8);
  }
  return state;
}

int GetMenuString(HMENU handle, UINT position, LPSTR buffer, int size, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  size_t index;
  Menu* menu = Locate(handle, position, flags, &index);
  if (!menu) return 0;
  const std::string& text = menu->items[index].text;
  if (!buffer || size <= 0) return static_cast<int>(text.size());
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

HMENU GetSubMenu(HMENU handle, int position) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Menu* menu = Find(handle);
  if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return nullptr;
  return menu->items[static_cast<size_t>(position)].sub;
}

DWORD CheckMenuItem(HMENU handle, UINT position, UINT check) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  size_t index;
  Menu* menu = Locate(handle, position, check, &index);
  if (!menu) return 0xFFFFFFFF;
  Item& item = menu->items[index];
  const DWORD previous = item.state & MF_CHECKED;
  item.state = (item.state & ~MF_CHECKED) | (check & MF_CHECKED);
  return previous;
}

BOOL EnableMenuItem(HMENU handle, UINT position, UINT enable) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  size_t index;
  Menu* menu = Locate(handle, position, enable, &index);
  if (!menu) return -1;
  Item& item = menu->items[index];
  const BOOL previous = static_cast<BOOL>(item.state & (MF_GRAYED | MF_DISABLED));
  item.state = (item.state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return previous;
}

BOOL CheckMenuRadioItem(HMENU handle, UINT first, UINT last, UINT check, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Menu* menu = Find(handle);
  if (!menu) return FALSE;
  bool found = false;
  for (size_t i = 0; i < menu->items.size(); ++i) {
    Item& item = menu->items[i];
    const UINT key = (flags & MF_BYPOSITION) ? static_cast<UINT>(i) : item.id;
    if (key < first || key > last || item.sub) continue;
    if (key == check) {
      item.state |= MF_CHECKED;
      item.type |= MFT_RADIOCHECK;
      found = true;
    } else {
      item.state &= ~MF_CHECKED;
    }
  }
  return found;
}

BOOL HiliteMenuItem(HWND, HMENU handle, UINT position, UINT hilite) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  size_t index;
  Menu* menu = Locate(handle, position, hilite, &index);
  if (!menu) return FALSE;
  Item& item = menu->items[index];
  item.state = (item.state & ~MF_HILITE) | (hilite & MF_HILITE);
  return TRUE;
}

BOOL SetMenuDefaultItem(HMENU handle, UINT position, UINT byPosition) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Menu* menu = Find(handle);
  if (!menu) return FALSE;
  size_t index = SIZE_MAX;
  if (position != 0xFFFFFFFF && !Locate(handle, position, byPosition ? MF_BYPOSITION : 0, &index)) return FALSE;
  for (size_t i = 0; i < menu->items.size(); ++i)
    menu->items[i].state = (menu->items[i].state & ~MF_DEFAULT) | (i == index ? MF_DEFAULT : 0);
  return TRUE;
}

UINT GetMenuDefaultItem(HMENU handle, UINT byPosition, UINT) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Menu* menu = Find(handle);
  if (!menu) return 0xFFFFFFFF;
  for (size_t i = 0; i < menu->items.size(); ++i)
    if (menu->items[i].state & MF_DEFAULT) return byPosition ? static_cast<UINT>(i) : menu->items[i].id;
  return 0xFFFFFFFF;
}

BOOL SetMenuItemBitmaps(HMENU handle, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  size_t index;
  Menu* menu = Locate(handle, position, flags, &index);
  if (!menu) return FALSE;
  menu->items[index].unchecked = unchecked;
  menu->items[index].checked = checked;
  return TRUE;
}

BOOL GetMenuItemInfo(HMENU handle, UINT position, BOOL byPosition, LPMENUITEMINFO info) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  size_t index;
  Menu* menu = info ? Locate(handle, position, byPosition ? MF_BYPOSITION : 0, &index) : nullptr;
  if (!menu) return FALSE;
  const Item& item = menu->items[index];
  if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) info->fType = item.type;
  if (info->fMask & MIIM_STATE) info->fState = item.state;
  if (info->fMask & MIIM_ID) info->wID = item.id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = item.sub;
  if (info->fMask & MIIM_CHECKMARKS) {
    info->hbmpChecked = item.checked;
    info->hbmpUnchecked = item.unchecked;
  }
  if (info->fMask & MIIM_DATA) info->dwItemData = item.data;
  if (info->fMask & MIIM_BITMAP) info->hbmpItem = item.bitmap;
  if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
    if (info->dwTypeData && info->cch > 0) {
      const size_t n = std::min<size_t>(item.text.size(), info->cch - 1);
      std::memcpy(info->dwTypeData, item.text.data(), n);
      info->dwTypeData[n] = 0;
      info->cch = static_cast<UINT>(n);
    } else {
      info->cch = static_cast<UINT>(item.text.size());
    }
  }
  return TRUE;
}

namespace {

void ApplyInfo(Item& item, LPCMENUITEMINFO info) {
  if (info->fMask & MIIM_FTYPE) item.type = info->fType;
  if (info->fMask & MIIM_TYPE) {
    item.type = info->fType;
    if (!(info->fType & (MFT_OWNERDRAW | MFT_SEPARATOR | MFT_BITMAP)))
      item.text = info->dwTypeData ? info->dwTypeData : "";
  }
  if (info->fMask & MIIM_STATE) item.state = info->fState;
  if (info->fMask & MIIM_ID) item.id = info->wID;
  if (info->fMask & MIIM_SUBMENU) item.sub = info->hSubMenu;
  if (info->fMask & MIIM_CHECKMARKS) {
    item.checked = info->hbmpChecked;
    item.unchecked = info->hbmpUnchecked;
  }
  if (info->fMask & MIIM_DATA) item.data = info->dwItemData;
  if (info->fMask & MIIM_BITMAP) item.bitmap = info->hbmpItem;
  if (info->fMask & MIIM_STRING) item.text = info->dwTypeData ? info->dwTypeData : "";
}

}  // namespace

BOOL SetMenuItemInfo(HMENU handle, UINT position, BOOL byPosition, LPCMENUITEMINFO info) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  size_t index;
  Menu* menu = info ? Locate(handle, position, byPosition ? MF_BYPOSITION : 0, &index) : nullptr;
  if (!menu) return FALSE;
  if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu && !Find(info->hSubMenu)) return FALSE;
  ApplyInfo(menu->items[index], info);
  return TRUE;
}

BOOL InsertMenuItem(HMENU handle, UINT position, BOOL byPosition, LPCMENUITEMINFO info) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Menu* menu = Find(handle);
  if (!menu || !info) return FALSE;
  if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu && !Find(info->hSubMenu)) return FALSE;
  size_t index = menu->items.size();
  if (byPosition) {
    if (position < menu->items.size()) index = position;
  } else if (Menu* at = Locate(handle, position, 0, &index)) {
    menu = at;
  }
  Item item;
  ApplyInfo(item, info);
  menu->items.insert(menu->items.begin() + static_cast<ptrdiff_t>(index), item);
  return TRUE;
}

BOOL GetMenuInfo(HMENU handle, LPMENUINFO info) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Menu* menu = Find(handle);
  if (!menu || !info) return FALSE;
  if (info->fMask & MIM_STYLE) info->dwStyle = menu->style;
  if (info->fMask & MIM_MAXHEIGHT) info->cyMax = menu->cyMax;
  if (info->fMask & MIM_BACKGROUND) info->hbrBack = menu->background;
  if (info->fMask & MIM_HELPID) info->dwContextHelpID = menu->helpId;
  if (info->fMask & MIM_MENUDATA) info->dwMenuData = menu->data;
  return TRUE;
}

BOOL SetMenuInfo(HMENU handle, LPCMENUINFO info) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Menu* menu = Find(handle);
  if (!menu || !info) return FALSE;
  if (info->fMask & MIM_STYLE) menu->style = info->dwStyle;
  if (info->fMask & MIM_MAXHEIGHT) menu->cyMax = info->cyMax;
  if (info->fMask & MIM_BACKGROUND) menu->background = info->hbrBack;
  if (info->fMask & MIM_HELPID) menu->helpId = info->dwContextHelpID;
  if (info->fMask & MIM_MENUDATA) menu->data = info->dwMenuData;
  if (info->fMask & MIM_APPLYTOSUBMENUS)
    for (auto& item : menu->items)
      if (item.sub) SetMenuInfo(item.sub, info);
  return TRUE;
}

HMENU GetMenu(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  auto it = Bars().find(hwnd);
  return it == Bars().end() ? nullptr : it->second;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  if (!IsWindow(hwnd)) return FALSE;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (menu && !Find(menu)) return FALSE;
    if (menu)
      Bars()[hwnd] = menu;
    else
      Bars().erase(hwnd);
  }
  tavrin::win::menus::BarChanged(hwnd);
  return TRUE;
}

BOOL DrawMenuBar(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  tavrin::win::menus::BarChanged(hwnd);
  return TRUE;
}

namespace tavrin::win::menus {

void AttachBarAtCreation(HWND hwnd, HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (Find(menu)) Bars()[hwnd] = menu;
}

void ForgetWindowMenus(HWND hwnd) {
  ForgetBar(hwnd);
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  for (auto* map : {&Bars(), &SystemMenus()}) {
    auto it = map->find(hwnd);
    if (it == map->end()) continue;
    const HMENU menu = it->second;
    map->erase(it);
    DestroyTree(menu);  // a window's menus go with it
  }
}

int MnemonicOf(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return std::tolower(static_cast<unsigned char>(text[i + 1]));
  }
  return -1;
}

}  // namespace tavrin::win::menus

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  if (!IsWindow(hwnd)) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  auto it = SystemMenus().find(hwnd);
  if (revert) {
    if (it != SystemMenus().end()) {
      DestroyTree(it->second);
      SystemMenus().erase(it);
    }
    return nullptr;
  }
  if (it != SystemMenus().end() && Find(it->second)) return it->second;
  HMENU menu = CreatePopupMenu();
  AppendMenu(menu, MF_STRING, SC_RESTORE, "&Restore");
  AppendMenu(menu, MF_STRING, SC_MOVE, "&Move");
  AppendMenu(menu, MF_STRING, SC_SIZE, "&Size");
  AppendMenu(menu, MF_STRING, SC_MINIMIZE, "Mi&nimize");
  AppendMenu(menu, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
  AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenu(menu, MF_STRING | MF_DEFAULT, SC_CLOSE, "&Close\tAlt+F4");
  SystemMenus()[hwnd] = menu;
  return menu;
}

LONG GetMenuCheckMarkDimensions() {
  return MAKELPARAM(GetSystemMetrics(SM_CXMENUCHECK), GetSystemMetrics(SM_CYMENUCHECK));
}

namespace tavrin::win::menus {

bool Snapshot(HMENU handle, std::vector<Item>* items, HBRUSH* background) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Menu* menu = Find(handle);
  if (!menu) return false;
  *items = menu->items;
  *background = menu->background;
  return true;
}

void SetWindow(HMENU handle, HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (Menu* menu = Find(handle)) menu->window = hwnd;
}

}  // namespace tavrin::win::menus

namespace tavrin::win {
size_t LiveMenuCount() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  return Menus().size();
}
}  // namespace tavrin::win
