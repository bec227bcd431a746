/*
 * Keeps dialog templates by id in one map for the whole program; registering an id again replaces
 * its template.
 */
#include "dialogs/templates.h"

#include <map>

namespace corvane::dialogs {

namespace {

std::map<int, DialogTemplate>& Templates() {
  static std::map<int, DialogTemplate> templates;
  return templates;
}

}  // namespace

void RegisterDialogTemplate(DialogTemplate dialogTemplate) {
  // Read before the move below empties the template.
  const int id = dialogTemplate.id;
  Templates().insert_or_assign(id, std::move(dialogTemplate));
}

const DialogTemplate* FindDialogTemplate(int id) {
  auto it = Templates().find(id);
  return it == Templates().end() ? nullptr : &it->second;
}

}  // namespace corvane::dialogs
