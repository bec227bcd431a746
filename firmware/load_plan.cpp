/*
 * Turns a system information reply into a load plan: the product picks the start offset, hardware
 * decides for other products, and both settle CRC window and final record.
 */
#include "firmware/load_plan.h"

namespace corvane::firmware {

LoadPlan PlanLoad(const uint8_t* reply, int32_t length) {
  LoadPlan plan;
  plan.known = true;
  if (length != 10 || reply == nullptr) {
    // Older readers: product and hardware count as 0.
    plan.start_offset = 0x1000;
  } else {
    plan.product_id = reply[4];
    plan.hardware = reply[6];
    switch (plan.product_id) {
      case 0x50: plan.start_offset = 0x2000; break;
      case 0x51: plan.start_offset = 0x5000; break;
      case 0x52:
      case 0x5A:
        plan.start_offset = 0x1000;
        // Replaces reply byte 6, so the hardware tests below see 0x20 and the CRC window stays 0.
        plan.hardware = 0x20;
        break;
      default:
        switch (plan.hardware) {
          case 0x11:
          case 0x12:
          case 0x14:
          case 0x20: plan.start_offset = 0x1400; break;
          case 0x13:
          case 0x15: plan.start_offset = 0x1000; break;
          // The ids stay filled in, but offset and window are still 0.
          default: plan.known = false; return plan;
        }
    }
  }
  // Product 0x51 goes first: with hardware 0x15 it gets 576, not 7680.
  if (plan.product_id == 0x51 || plan.hardware == 0x11 || plan.hardware == 0x14) {
    plan.crc_window = 576;
  } else if (plan.hardware == 0x15) {
    plan.crc_window = 7680;
  }
  const bool short_record = plan.product_id == 0x50 || plan.product_id == 0x52 || plan.product_id == 0x5A ||
                            (plan.product_id != 0x51 && plan.hardware == 0x15);
  plan.record = short_record ? FinalRecord::kShort : FinalRecord::kLong;
  return plan;
}

}  // namespace corvane::firmware
