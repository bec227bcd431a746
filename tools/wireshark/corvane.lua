-- Wireshark dissector for the Corvane reader link: the captures that
-- CORVANE_TRACE=FILE.pcapng (the library, host side) and
-- corvane-sim --trace FILE.pcapng (the reader side) write, link type USER0.
--
-- Each packet: the pseudo-header of pcapng_writer.h, then one frame in the
-- clear. Requests: lead byte, control, code, parameter, length, data,
-- sequence byte, check byte, end byte. Answers: three bytes the host does
-- not read, status word, length, data, trailer byte, check byte, end byte.
--
-- Display filters: corvane.dir, corvane.code, corvane.cmd, corvane.status,
-- corvane.pass, corvane.port, corvane.result, corvane.check.status, ...
-- In an answer corvane.code and corvane.cmd name the command it answers;
-- corvane.served names it in every packet, repeat requests included.
--
-- The build writes the copy to load (build/tools/wireshark/corvane.lua, and
-- cmake --install puts it among Wireshark's plugins): the part below between
-- the GENERATED lines comes from the command table and the status words.

-- BEGIN GENERATED
error("corvane.lua: load the copy the build writes (build/tools/wireshark/corvane.lua); " ..
      "this source lacks the names it takes from the command table")
-- END GENERATED

-- Bit operations across Lua 5.2 (bit32) and 5.3 on (operators).
local band, bxor
if bit32 then
  band, bxor = bit32.band, bit32.bxor
elseif bit then
  band, bxor = bit.band, bit.bxor
else
  band = load("return function(a, b) return a & b end")()
  bxor = load("return function(a, b) return a ~ b end")()
end

local function has(value, mask) return band(value, mask) ~= 0 end

local function command_name(code)
  return command_names[code] or "unknown"
end

local corvane = Proto("corvane", "Corvane reader link")

local directions = { [pseudo.to_reader] = "host to reader (request)", [pseudo.from_reader] = "reader to host (answer)" }
local check_states = { [0] = "Bad", [1] = "Good", [2] = "Unverified" }

local pf = {
  version = ProtoField.uint8("corvane.version", "Pseudo-header version"),
  dir = ProtoField.uint8("corvane.dir", "Direction", base.DEC, directions),
  pass = ProtoField.uint8("corvane.pass", "Pass", base.DEC, nil, nil,
                          "0 for the request, 1 and 2 for the repeat requests"),
  flags = ProtoField.uint8("corvane.flags", "Flags", base.HEX),
  scrambled = ProtoField.bool("corvane.flags.scrambled", "Scrambled on the line", 8, nil, pseudo.scrambled),
  damaged = ProtoField.bool("corvane.flags.damaged", "Damaged answer", 8, nil, pseudo.damaged),
  redacted = ProtoField.bool("corvane.flags.redacted", "Key bytes hidden", 8, nil, pseudo.redacted),
  no_answer = ProtoField.bool("corvane.flags.no_answer", "No answer", 8, nil, pseudo.no_answer),
  not_sent = ProtoField.bool("corvane.flags.not_sent", "Request not sent whole", 8, nil, pseudo.not_sent),
  reader_side = ProtoField.bool("corvane.flags.reader_side", "Captured at the reader", 8, nil, pseudo.reader_side),
  not_a_frame = ProtoField.bool("corvane.flags.not_a_frame", "Line bytes that made no frame", 8, nil,
                                pseudo.not_a_frame),
  served = ProtoField.uint8("corvane.served", "Command served", base.HEX, command_names),
  result = ProtoField.int32("corvane.result", "Library result", base.DEC, nil, nil,
                            "the answer's data length, or a negative CV_E_* code"),
  port = ProtoField.string("corvane.port", "Port"),

  frame = ProtoField.bytes("corvane.frame", "Frame (clear)"),
  lead = ProtoField.uint8("corvane.lead", "Lead byte", base.HEX),
  control = ProtoField.uint8("corvane.control", "Control", base.HEX),
  control_silence = ProtoField.bool("corvane.control.silence_allowed", "Reader may stay silent", 8, nil,
                                    layout.silence_allowed),
  control_slot = ProtoField.uint8("corvane.control.slot", "Module slot", base.DEC, { [15] = "none" }, 0x0F),
  control_other = ProtoField.uint8("corvane.control.other", "Command bits", base.HEX, nil, 0xD0),
  code = ProtoField.uint8("corvane.code", "Code", base.HEX, command_names),
  cmd = ProtoField.string("corvane.cmd", "Command"),
  parameter = ProtoField.uint16("corvane.parameter", "Parameter", base.HEX),
  length = ProtoField.uint16("corvane.length", "Data length"),
  data = ProtoField.bytes("corvane.data", "Data"),
  sequence = ProtoField.uint8("corvane.sequence", "Sequence byte", base.HEX),
  head = ProtoField.bytes("corvane.head", "Answer head (not interpreted)"),
  status = ProtoField.uint16("corvane.status", "Status word", base.HEX, status_names),
  trailer = ProtoField.uint8("corvane.trailer", "Trailer byte", base.HEX),
  check = ProtoField.uint8("corvane.check", "Check byte", base.HEX),
  check_status = ProtoField.uint8("corvane.check.status", "Check", base.DEC, check_states),
  check_computed = ProtoField.uint8("corvane.check.computed", "Computed check byte", base.HEX),
  end_byte = ProtoField.uint8("corvane.end", "End byte", base.HEX),
  line_bytes = ProtoField.bytes("corvane.line_bytes", "Line bytes (as they arrived)"),

  -- One level further: Calypso.
  p1 = ProtoField.uint8("corvane.calypso.p1", "P1", base.HEX),
  p2 = ProtoField.uint8("corvane.calypso.p2", "P2", base.HEX),
  select_name = ProtoField.string("corvane.calypso.name", "Application name"),
  file_id = ProtoField.uint16("corvane.calypso.file_id", "File identifier", base.HEX, { [0x3F00] = "master file" }),
  sfi = ProtoField.uint8("corvane.calypso.sfi", "SFI", base.HEX),
  record_size = ProtoField.uint8("corvane.calypso.record_size", "Record size"),
  record_number = ProtoField.uint8("corvane.calypso.record", "Record number"),
  record_data = ProtoField.bytes("corvane.calypso.record_data", "Record"),
  card_serial = ProtoField.bytes("corvane.calypso.serial", "Card serial"),
  level = ProtoField.uint8("corvane.calypso.level", "Level", base.HEX),
  rcd = ProtoField.uint8("corvane.calypso.rcd", "Rcd", base.HEX),
  fci = ProtoField.bytes("corvane.calypso.fci", "File control information"),

  -- ISO 15693.
  v_flags = ProtoField.uint8("corvane.iso15693.flags", "Request flags", base.HEX),
  v_command = ProtoField.uint8("corvane.iso15693.command", "ISO 15693 command", base.HEX),
  v_uid = ProtoField.bytes("corvane.iso15693.uid", "UID"),
  v_block = ProtoField.uint8("corvane.iso15693.block", "Block number"),
  v_count = ProtoField.uint8("corvane.iso15693.count", "Further blocks"),
  v_block_data = ProtoField.bytes("corvane.iso15693.block_data", "Block data"),
  v_mask_length = ProtoField.uint8("corvane.iso15693.mask_length", "Mask length (bits)"),
  v_mask = ProtoField.bytes("corvane.iso15693.mask", "Mask"),
  v_reply_flags = ProtoField.uint8("corvane.iso15693.reply_flags", "Response flags", base.HEX),
  v_dsfid = ProtoField.uint8("corvane.iso15693.dsfid", "DSFID", base.HEX),
  v_error = ProtoField.uint8("corvane.iso15693.error", "Error code", base.HEX),

  -- MIFARE Classic.
  m_block = ProtoField.uint8("corvane.mifare.block", "Block number"),
  m_blocks = ProtoField.uint8("corvane.mifare.blocks", "Blocks"),
  m_key = ProtoField.uint8("corvane.mifare.key", "Key selection", base.HEX),
  m_uid = ProtoField.bytes("corvane.mifare.uid", "UID"),
  m_bcc = ProtoField.uint8("corvane.mifare.bcc", "UID check byte", base.HEX),
  m_value = ProtoField.int32("corvane.mifare.value", "Operand"),
  m_block_data = ProtoField.bytes("corvane.mifare.block_data", "Block data"),
}
local field_list = {}
for _, f in pairs(pf) do field_list[#field_list + 1] = f end
corvane.fields = field_list

local ex = {
  bad_check = ProtoExpert.new("corvane.check.bad", "Bad check byte", expert.group.CHECKSUM, expert.severity.ERROR),
  repeat_request = ProtoExpert.new("corvane.repeat", "Repeat request", expert.group.SEQUENCE, expert.severity.NOTE),
  no_answer = ProtoExpert.new("corvane.no_answer", "No answer", expert.group.SEQUENCE, expert.severity.WARN),
  silence = ProtoExpert.new("corvane.silence", "No answer (allowed)", expert.group.SEQUENCE, expert.severity.CHAT),
  damaged = ProtoExpert.new("corvane.damaged", "Damaged answer", expert.group.MALFORMED, expert.severity.ERROR),
  short = ProtoExpert.new("corvane.short", "Frame cut short", expert.group.MALFORMED, expert.severity.ERROR),
  not_sent = ProtoExpert.new("corvane.not_sent", "Request not sent", expert.group.SEQUENCE, expert.severity.ERROR),
  cannot_repeat = ProtoExpert.new("corvane.cannot_repeat", "The reader cannot send its last answer again",
                                  expert.group.SEQUENCE, expert.severity.WARN),
  redacted = ProtoExpert.new("corvane.redacted", "Key bytes hidden", expert.group.SECURITY, expert.severity.NOTE),
  not_a_frame = ProtoExpert.new("corvane.not_a_frame", "Line bytes that made no frame (dropped by the reader)",
                                expert.group.MALFORMED, expert.severity.WARN),
  bad_end = ProtoExpert.new("corvane.end.bad", "End byte is not 0x03", expert.group.MALFORMED, expert.severity.WARN),
  capture_cut = ProtoExpert.new("corvane.capture_cut", "The capture keeps only the start of this frame",
                                expert.group.UNDECODED, expert.severity.NOTE),
}
corvane.experts = { ex.bad_check, ex.repeat_request, ex.no_answer, ex.silence, ex.damaged, ex.short, ex.not_sent,
                    ex.cannot_repeat, ex.redacted, ex.not_a_frame, ex.bad_end, ex.capture_cut }

local iso15693_commands = {
  [0x01] = "Inventory", [0x02] = "Stay quiet", [0x20] = "Read single block", [0x21] = "Write single block",
  [0x22] = "Lock block", [0x23] = "Read multiple blocks", [0x24] = "Write multiple blocks", [0x25] = "Select",
  [0x26] = "Reset to ready", [0x27] = "Write AFI", [0x28] = "Lock AFI", [0x29] = "Write DSFID",
  [0x2A] = "Lock DSFID", [0x2B] = "Get system information", [0x2C] = "Get multiple block security status",
}

local CODE = {}
for code, name in pairs(command_names) do CODE[name] = code end

-- What a request said that its answer's decoding needs, by packet number:
-- filled on the first pass in capture order, read on every later one.
local answer_context = {}
local last_request = {}
local current_port = ""

-- Wireshark calls this before it reads a capture (another file, a reload):
-- packet numbers start again, so what the last one left is dropped.
function corvane.init()
  answer_context = {}
  last_request = {}
  current_port = ""
end

local function hex_bytes(range)
  return tostring(range:bytes())
end

-- ---------------------------------------------------------------------------
-- Command data, one level further where the layout is fixed.

local function calypso_parameter(tree, tvb, at)
  tree:add(pf.p1, tvb(at, 1))
  tree:add(pf.p2, tvb(at + 1, 1))
end

local function decode_request_data(tree, tvb, code, control, parameter, at, length, context)
  if length == 0 then return end
  local data = tvb(at, length)
  local sub
  if code == CODE["CV_CALYPSO_Select"] then
    sub = tree:add(corvane, data, "Calypso select")
    if parameter == 0x0400 then
      local text = data:string()
      sub:add(pf.select_name, data, text)
      sub:append_text(": by name " .. text)
    elseif parameter == 0x0000 and length == 2 then
      sub:add(pf.file_id, data)
      sub:append_text(string.format(": file %04X", data:uint()))
    end
  elseif code == CODE["CV_CALYPSO_ReadRecords"] then
    sub = tree:add(corvane, data, "Calypso read records")
    if band(control, 0x0F) == 0x0F then
      -- Plain: the parameter is the SFI; the data the record size and the record numbers.
      context.record_size = data(0, 1):uint()
      sub:add(pf.record_size, data(0, 1))
      local numbers = {}
      for k = 1, length - 1 do
        sub:add(pf.record_number, data(k, 1))
        numbers[#numbers + 1] = tostring(data(k, 1):uint())
      end
      sub:append_text(string.format(": SFI %02X, records %s of %d bytes", parameter % 256,
                                    table.concat(numbers, ","), context.record_size))
    elseif length == 5 then
      -- Through the security module: the card serial, then the SFI.
      sub:add(pf.card_serial, data(0, 4))
      sub:add(pf.sfi, data(4, 1))
      sub:append_text(string.format(": through module slot %d, SFI %02X", band(control, 0x0F), data(4, 1):uint()))
    end
  elseif code == CODE["CV_ISO15693_Inventory"] then
    sub = tree:add(corvane, data, "ISO 15693 inventory mask")
    sub:add(pf.v_mask_length, data(0, 1))
    if length > 1 then sub:add(pf.v_mask, data(1, length - 1)) end
  elseif code == CODE["CV_ISO15693_Transceive"] and length >= 2 then
    sub = tree:add(corvane, data, "ISO 15693 request")
    local flags = data(0, 1):uint()
    local command = data(1, 1):uint()
    context.iso15693_command = command
    sub:add(pf.v_flags, data(0, 1))
    sub:add(pf.v_command, data(1, 1)):append_text(" (" .. (iso15693_commands[command] or "other") .. ")")
    sub:append_text(": " .. (iso15693_commands[command] or string.format("command %02X", command)))
    local k = 2
    -- Addressed (and not an inventory): the tag's UID follows the command.
    if not has(flags, 0x04) and has(flags, 0x20) and length >= k + 8 then
      sub:add(pf.v_uid, data(k, 8))
      k = k + 8
    end
    if (command >= 0x20 and command <= 0x24) and length > k then
      sub:add(pf.v_block, data(k, 1))
      sub:append_text(", block " .. data(k, 1):uint())
      k = k + 1
      if (command == 0x23 or command == 0x24) and length > k then
        sub:add(pf.v_count, data(k, 1))
        k = k + 1
      end
      if (command == 0x21 or command == 0x24) and length > k then sub:add(pf.v_block_data, data(k, length - k)) end
    end
  elseif code == CODE["CV_MFCRYPTO_Select"] and length == 5 then
    sub = tree:add(corvane, data, "MIFARE select")
    sub:add(pf.m_uid, data(0, 4))
    local bcc = bxor(bxor(data(0, 1):uint(), data(1, 1):uint()), bxor(data(2, 1):uint(), data(3, 1):uint()))
    local item = sub:add(pf.m_bcc, data(4, 1))
    item:append_text(bcc == data(4, 1):uint() and " [good]" or string.format(" [bad: the UID gives %02X]", bcc))
  elseif code == CODE["CV_MFCRYPTO_Write"] then
    sub = tree:add(corvane, data, "MIFARE blocks")
    local first = parameter % 256
    for k = 0, math.floor(length / 16) - 1 do
      sub:add(pf.m_block_data, data(16 * k, 16)):prepend_text(string.format("Block %d: ", (first + k) % 256))
    end
  elseif (code == CODE["CV_MFCRYPTO_Increment"] or code == CODE["CV_MFCRYPTO_Decrement"]) and length == 4 then
    tree:add_le(pf.m_value, data)
  end
end

local function decode_parameter(tree, tvb, at, code, parameter, control)
  if code >= CODE["CV_CALYPSO_Select"] and code <= CODE["CV_CALYPSO_WriteBinary"] then
    calypso_parameter(tree, tvb, at)
    if code == CODE["CV_CALYPSO_ReadRecords"] then
      if band(control, 0x0F) == 0x0F then
        tree:add(pf.sfi, tvb(at + 1, 1))
      else
        tree:add(pf.level, tvb(at, 1))
        tree:add(pf.rcd, tvb(at + 1, 1))
      end
    end
  elseif code >= CODE["CV_MFCRYPTO_Authenticate"] and code <= CODE["CV_MFCRYPTO_Transfer"] then
    -- The low byte is the absolute block number.
    tree:add(pf.m_block, tvb(at + 1, 1))
    if code == CODE["CV_MFCRYPTO_Authenticate"] then
      tree:add(pf.m_key, tvb(at, 1))
    elseif code == CODE["CV_MFCRYPTO_Write"] then
      tree:add(pf.m_blocks, tvb(at, 1), band(math.floor(parameter / 256), 0x0F) + 1)
    end
  end
end

local function decode_answer_data(tree, tvb, at, n, served, context)
  if n == 0 then return end
  local data = tvb(at, n)
  if served == CODE["CV_CALYPSO_Select"] then
    tree:add(pf.fci, data)
  elseif served == CODE["CV_CALYPSO_ReadRecords"] and context and context.record_size and context.record_size > 0 then
    local size = context.record_size
    local sub = tree:add(corvane, data, string.format("Calypso records (%d bytes each)", size))
    for k = 0, math.floor(n / size) - 1 do
      sub:add(pf.record_data, data(k * size, size)):prepend_text(string.format("#%d ", k + 1))
    end
  elseif served == CODE["CV_ISO15693_Inventory"] and n >= 10 then
    local sub = tree:add(corvane, data, "ISO 15693 inventory reply")
    sub:add(pf.v_reply_flags, data(0, 1))
    sub:add(pf.v_dsfid, data(1, 1))
    sub:add(pf.v_uid, data(2, 8))
  elseif served == CODE["CV_ISO15693_Transceive"] then
    local sub = tree:add(corvane, data, "ISO 15693 reply")
    local flags = data(0, 1):uint()
    sub:add(pf.v_reply_flags, data(0, 1))
    if has(flags, 0x01) and n >= 2 then
      sub:add(pf.v_error, data(1, 1))
    elseif n > 1 and context and context.iso15693_command and context.iso15693_command >= 0x20 and
        context.iso15693_command <= 0x23 then
      sub:add(pf.v_block_data, data(1, n - 1))
    end
  elseif served == CODE["CV_MFCRYPTO_Read"] and context and context.block then
    local sub = tree:add(corvane, data, "MIFARE blocks")
    for k = 0, math.floor(n / 16) - 1 do
      sub:add(pf.m_block_data, data(16 * k, 16)):prepend_text(string.format("Block %d: ", (context.block + k) % 256))
    end
  end
end

-- ---------------------------------------------------------------------------
-- The check byte: XOR of bytes 2 to 6, the data and the sequence (or first
-- trailer) byte, against the byte after them.

local function check_tree(tree, pinfo, tvb, at, n, count, redacted)
  local computed = 0
  for k = layout.checked_from, layout.header_size + n do computed = bxor(computed, tvb(at + k, 1):uint()) end
  local check_at = at + layout.header_size + n + 1
  local item = tree:add(pf.check, tvb(check_at, 1))
  local check = tvb(check_at, 1):uint()
  local state
  if redacted then
    state = 2
  elseif check == computed then
    state = 1
  else
    state = 0
  end
  local status_item = item:add(pf.check_status, tvb(check_at, 1), state)
  status_item:set_generated()
  item:append_text(" [" .. check_states[state] .. "]")
  if state == 0 then
    item:add(pf.check_computed, tvb(check_at, 1), computed):set_generated()
    item:add_proto_expert_info(ex.bad_check, string.format("Bad check byte 0x%02X: the bytes it covers give 0x%02X",
                                                           check, computed))
  end
  return state
end

local function end_tree(tree, tvb, at)
  local item = tree:add(pf.end_byte, tvb(at, 1))
  if tvb(at, 1):uint() ~= layout.end_byte then item:add_proto_expert_info(ex.bad_end) end
end

-- A frame longer than the writer keeps (an oversized answer the simulator
-- was told to send): whole on the line, its end left out of the capture.
local function cut_by_capture(tvb, item, at)
  if tvb:reported_len() <= tvb:len() then return false end
  item:add_proto_expert_info(ex.capture_cut, string.format("The capture keeps %d of the frame's %d bytes",
                                                           tvb:len() - at, tvb:reported_len() - at))
  return true
end

-- ---------------------------------------------------------------------------

local function dissect_request(tvb, pinfo, tree, at, count, flags, pass, served)
  local frame_item = tree:add(pf.frame, tvb(at, count))
  if count < layout.overhead then
    frame_item:add_proto_expert_info(ex.short)
    return string.format("request of %d bytes, cut short", count)
  end
  local control = tvb(at + 1, 1):uint()
  local code = tvb(at + 2, 1):uint()
  local parameter = tvb(at + 3, 2):uint()
  local n = tvb(at + 5, 2):uint()
  local repeat_request = code == layout.repeat_code and parameter == layout.repeat_parameter
  tree:add(pf.lead, tvb(at, 1)):append_text(tvb(at, 1):uint() == layout.clear_lead and " (clear frame)" or
                                           " (keystream position)")
  local control_item = tree:add(pf.control, tvb(at + 1, 1))
  if repeat_request then
    control_item:append_text(" (pass number)")
  else
    control_item:add(pf.control_silence, tvb(at + 1, 1))
    control_item:add(pf.control_slot, tvb(at + 1, 1))
    control_item:add(pf.control_other, tvb(at + 1, 1))
  end
  tree:add(pf.code, tvb(at + 2, 1))
  tree:add(pf.cmd, tvb(at + 2, 1), command_name(code))
  local parameter_item = tree:add(pf.parameter, tvb(at + 3, 2))
  decode_parameter(parameter_item, tvb, at + 3, code, parameter, control)
  tree:add(pf.length, tvb(at + 5, 2))
  if count < n + layout.overhead then
    if cut_by_capture(tvb, frame_item, at) then return string.format("%s, not all captured", command_name(code)) end
    frame_item:add_proto_expert_info(ex.short)
    return string.format("%s, cut short", command_name(code))
  end
  local context = { code = code, parameter = parameter, block = parameter % 256 }
  if n > 0 then
    local data_item = tree:add(pf.data, tvb(at + layout.header_size, n))
    if has(flags, pseudo.redacted) then
      data_item:append_text(" (key hidden)")
    else
      decode_request_data(data_item, tvb, code, control, parameter, at + layout.header_size, n, context)
    end
  end
  tree:add(pf.sequence, tvb(at + layout.header_size + n, 1))
  check_tree(tree, pinfo, tvb, at, n, count, has(flags, pseudo.redacted))
  end_tree(tree, tvb, at + layout.header_size + n + 2)
  if has(flags, pseudo.redacted) then tree:add_proto_expert_info(ex.redacted) end

  if repeat_request then
    tree:add_proto_expert_info(ex.repeat_request,
                               string.format("Repeat request, pass %d, for %s", control, command_name(served)))
    return string.format("Repeat request (pass %d) for %s", control, command_name(served))
  end
  if not pinfo.visited then last_request[current_port] = context end
  return string.format("%s param=0x%04X len=%d", command_name(code), parameter, n)
end

local function dissect_answer(tvb, pinfo, tree, at, count, flags, pass, served, result, host_side)
  local name = command_name(served)
  -- An answer carries no code of its own: the command it answers, from the
  -- pseudo-header, so that a filter on corvane.code or corvane.cmd shows
  -- both halves of an exchange (and the answers that never came).
  tree:add(pf.code, tvb(4, 1)):set_generated()
  tree:add(pf.cmd, tvb(4, 1), name):set_generated()
  local prefix = pass > 0 and string.format("%s (repeated, pass %d)", name, pass) or name
  local function result_text()
    return result_names[result] or tostring(result)
  end
  if has(flags, pseudo.not_sent) then
    tree:add_proto_expert_info(ex.not_sent, "Request not sent: " .. result_text())
    return prefix .. ": request not sent, " .. result_text()
  end
  if count == 0 then
    if host_side and result == 0 then
      tree:add_proto_expert_info(ex.silence)
      return prefix .. ": no answer (allowed)"
    end
    if not host_side and not has(flags, pseudo.damaged) then
      tree:add_proto_expert_info(ex.silence)
      return prefix .. ": no answer (allowed)"
    end
    tree:add_proto_expert_info(ex.no_answer, host_side and ("No answer: " .. result_text()) or "No answer")
    return prefix .. ": no answer"
  end

  local frame_item = tree:add(pf.frame, tvb(at, count))
  if has(flags, pseudo.damaged) then
    frame_item:add_proto_expert_info(ex.damaged, host_side and ("Damaged answer: " .. result_text()) or
                                                   "Damaged answer (a fault the simulator injected)")
  end
  tree:add(pf.head, tvb(at, math.min(3, count)))
  if count < layout.header_size then
    frame_item:add_proto_expert_info(ex.short, string.format("Answer header cut short: %d of %d bytes", count,
                                                             layout.header_size))
    return string.format("%s: header cut short (%d bytes)", prefix, count)
  end
  local status = tvb(at + 3, 2):uint()
  local n = tvb(at + 5, 2):uint()
  tree:add(pf.status, tvb(at + 3, 2))
  tree:add(pf.length, tvb(at + 5, 2))
  local info = string.format("%s status=0x%04X", prefix, status)
  if status_names[status] then info = info .. " (" .. status_names[status] .. ")" end
  info = info .. " len=" .. n
  if pass > 0 and status == layout.repeat_unavailable then tree:add_proto_expert_info(ex.cannot_repeat) end

  local context = answer_context[pinfo.number]
  if context == nil and not pinfo.visited then
    context = last_request[current_port]
    answer_context[pinfo.number] = context or false
  end
  if context == false then context = nil end

  local got = math.min(n, count - layout.header_size)
  if got > 0 then
    local data_item = tree:add(pf.data, tvb(at + layout.header_size, got))
    if got == n then decode_answer_data(data_item, tvb, at + layout.header_size, n, served, context) end
  end
  if count < n + layout.overhead then
    -- The library stops after the header of an answer over the reply limit
    -- and of a reader that cannot repeat: the rest was on the line, unread.
    if host_side and count == layout.header_size and
        (result == layout.answer_too_long or (pass > 0 and status == layout.repeat_unavailable)) then
      return info .. ", read no further"
    end
    if cut_by_capture(tvb, frame_item, at) then return info .. ", not all captured" end
    if count > layout.header_size then
      frame_item:add_proto_expert_info(ex.short, string.format("Answer cut short: %d of %d bytes", count,
                                                               n + layout.overhead))
    end
    -- What did arrive of the trailer.
    local trailer_at = layout.header_size + n
    if count > trailer_at then tree:add(pf.trailer, tvb(at + trailer_at, 1)) end
    if count > trailer_at + 1 then tree:add(pf.check, tvb(at + trailer_at + 1, 1)) end
    return info .. ", cut short"
  end
  tree:add(pf.trailer, tvb(at + layout.header_size + n, 1))
  local state = check_tree(tree, pinfo, tvb, at, n, count, false)
  end_tree(tree, tvb, at + layout.header_size + n + 2)
  if state == 0 then info = info .. ", bad check byte" end
  return info
end

function corvane.dissector(tvb, pinfo, root)
  pinfo.cols.protocol = "Corvane"
  if tvb:len() < pseudo.size then
    local item = root:add(corvane, tvb(), "Corvane reader link (no pseudo-header)")
    item:add_proto_expert_info(ex.short, "Packet shorter than the pseudo-header")
    return
  end
  local version = tvb(0, 1):uint()
  local direction = tvb(1, 1):uint()
  local pass = tvb(2, 1):uint()
  local flags = tvb(3, 1):uint()
  local served = tvb(4, 1):uint()
  local result = tvb(8, 4):int()
  local port = tvb(12, pseudo.port_size):stringz()
  local host_side = not has(flags, pseudo.reader_side)
  current_port = port

  local tree = root:add(corvane, tvb())
  local header = tree:add(corvane, tvb(0, pseudo.size), "Capture pseudo-header")
  header:add(pf.version, tvb(0, 1))
  header:add(pf.dir, tvb(1, 1))
  header:add(pf.pass, tvb(2, 1))
  local flag_item = header:add(pf.flags, tvb(3, 1))
  for _, f in ipairs({ pf.scrambled, pf.damaged, pf.redacted, pf.no_answer, pf.not_sent, pf.reader_side,
                       pf.not_a_frame }) do
    flag_item:add(f, tvb(3, 1))
  end
  header:add(pf.served, tvb(4, 1))
  if direction == pseudo.from_reader and host_side then
    local item = header:add(pf.result, tvb(8, 4))
    if result_names[result] then item:append_text(" (" .. result_names[result] .. ")") end
  end
  header:add(pf.port, tvb(12, pseudo.port_size), port)
  if version ~= pseudo.version then
    header:append_text(string.format(" (version %d, this dissector reads %d)", version, pseudo.version))
  end

  local at = pseudo.size
  local count = tvb:len() - at
  local side = host_side and "host" or "reader"
  if direction == pseudo.to_reader then
    pinfo.cols.src = "host"
    pinfo.cols.dst = port
  else
    pinfo.cols.src = port
    pinfo.cols.dst = "host"
  end

  local info
  if has(flags, pseudo.not_a_frame) then
    local item = tree:add(pf.line_bytes, tvb(at, count))
    item:add_proto_expert_info(ex.not_a_frame)
    info = string.format("%d line bytes that made no frame", count)
  elseif direction == pseudo.to_reader then
    tree:append_text(", request")
    info = dissect_request(tvb, pinfo, tree, at, count, flags, pass, served)
  else
    tree:append_text(", answer")
    info = dissect_answer(tvb, pinfo, tree, at, count, flags, pass, served, result, host_side)
  end
  tree:append_text(string.format(", %s, port %s (captured at the %s)", command_name(served), port, side))
  pinfo.cols.info = (direction == pseudo.to_reader and "> " or "< ") .. info
end

local encaps = wtap_encaps or wtap
DissectorTable.get("wtap_encap"):add(encaps.USER0, corvane)
