// The three exports over the library's one trigger service, which lives from
// load to unload of the library.
#include "trigger/rcm_api.h"

#include "platform/trigger/src/trigger_service.h"

namespace {

corvane::trigger::TriggerService g_service;

}  // namespace

RCM_API uint32_t RCM_RegisterTriggerMessage(uint32_t triggerMask, uint32_t exclusive, HWND window, uint32_t message,
                                            uint32_t* triggerHandle) {
  return g_service.Register(triggerMask, exclusive != 0, window, message, triggerHandle);
}

RCM_API uint32_t RCM_DeregisterTrigger(uint32_t triggerHandle) { return g_service.Deregister(triggerHandle); }

RCM_API uint32_t RCM_GetLastTriggerStatus(uint32_t triggerHandle, uint32_t* status) {
  return g_service.LastStatus(triggerHandle, status);
}
