#include "cli/calypso_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "cli/calypso_output.h"
#include "cli/command.h"
#include "cli/number_option.h"
#include "cli/port_option.h"
#include "cli/reader_session.h"
#include "util/port_name.h"
#include "wce_corvane.h"

namespace corvane::cli {
namespace {

std::string Seconds(uint32_t units) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f s", units * CV_CALYPSO_BUDGET_UNIT_MS / 1000.0);
  return text;
}

}  // namespace

CalypsoOutcome RunCalypso(const CalypsoOptions& options) {
  CalypsoOutcome outcome;
  const auto port = util::ParsePortName(options.port);
  const auto aid = ParseAid(options.aid);
  const auto types = ParseTypes(options.types);
  if (!port || !aid || !types) {
    outcome.exit_status = kExitUsage;
    outcome.error = "corvane: " + (!port  ? PortProblem(options.port)
                                   : !aid ? AidProblem(options.aid)
                                          : TypesProblem(options.types));
    return outcome;
  }
  const uint32_t budget = BudgetUnits(options.time_seconds);
  const uint32_t budget_ms = budget * CV_CALYPSO_BUDGET_UNIT_MS;
  uint32_t pause = options.pause_ms.value_or(std::min(kDefaultPauseMs, budget_ms));
  if (budget > CV_CALYPSO_MAX_BUDGET) {
    outcome.exit_status = kExitUsage;
    outcome.error = "corvane: the time budget is at most 10 s";
    return outcome;
  }
  if (pause > budget_ms) {
    outcome.exit_status = kExitUsage;
    outcome.error = "corvane: the pause (" + std::to_string(pause) + " ms) is longer than the time budget (" +
                    std::to_string(budget_ms) + " ms)";
    return outcome;
  }

  // The opening leaves the field on for the caller; the session switches it
  // off when this caller is done. A stop waits for the opening under way
  // (at most its time budget).
  ReaderSession session(options.port, FieldUse::kOn);
  if (!session.open()) {
    outcome.error = "corvane: " + session.error();
    outcome.result = session.result();
    return outcome;
  }

  OpenedCard card;
  uint8_t reply[CV_CALYPSO_REPLY_SIZE] = {};
  uint8_t reply_length = 0;
  uint8_t identity[CV_CALYPSO_IDENTITY_SIZE] = {};
  uint8_t identity_length = 0;
  const uint32_t technologies = (types->a ? CV_CALYPSO_POLL_A : 0) | (types->b ? CV_CALYPSO_POLL_B : 0);
  const int32_t result = CVSL_CALYPSO_OpenCard(technologies, types->bi ? 1 : 0, budget, pause, aid->data(),
                                               static_cast<uint8_t>(aid->size()), &card.card_kind, &card.select_status,
                                               reply, &reply_length, &card.discover_status, identity, &identity_length);
  card.identity.assign(identity, identity + std::min<size_t>(identity_length, sizeof identity));

  if (result == 0) {
    card.selected = true;
    card.select_reply.assign(reply, reply + reply_length);
    uint8_t key[CV_CALYPSO_STARTUP_SIZE] = {};
    card.classified = CVSL_CALYPSO_GetCardProperty(identity, reply, key, &card.property) == 0;
    if (card.classified) card.startup_key.assign(key, key + sizeof key);
    outcome.out = options.json ? CardJson(card) : CardText(card);
    outcome.exit_status = kExitSuccess;
  } else if (result == CV_E_TIME_BUDGET) {
    outcome.exit_status = kExitNoCard;
    outcome.result = result;
    outcome.error =
        "corvane: no card accepted on " + options.port + " within " + Seconds(budget) + ": " + ResultText(result);
    // A card that refused both selections leaves its data behind.
    if (card.card_kind != 0) {
      outcome.error += "; a card of " + CardKindName(card.card_kind) + " answered but refused the selection of " +
                       options.aid + " and of the master file 3F00";
    }
  } else {
    outcome.error = "corvane: opening a card on " + options.port + " failed: " + ResultText(result);
    outcome.result = result;
    // The card is known, only the application is not: show what was found.
    if (result == CV_E_NOT_ISO14443_4 || result == CV_E_SELECTION) {
      outcome.out = options.json ? CardJson(card) : CardText(card);
    }
  }
  return outcome;
}

void AddCalypsoCommand(CLI::App& root, CommandList& commands) {
  auto options = std::make_shared<CalypsoOptions>();
  CLI::App* calypso =
      root.add_subcommand("calypso", "Open one Calypso card within a time budget and print its classification");
  calypso
      ->add_option("--aid", options->aid,
                   "Application to select: a name of 1 to 16 characters, or hex: and 1 to 16 bytes; "
                   "when refused, the master file 3F00 (default 1TIC.ICA), e.g. --aid hex:A000000404012509")
      ->option_text("NAME")
      ->check(CLI::Validator(AidProblem, ""));
  calypso
      ->add_option("--time", options->time_seconds,
                   "Time budget in seconds, 0 to 10, in steps of 0.01 (default 5); 0 polls the field once, "
                   "e.g. --time 1.5")
      ->option_text("SECONDS")
      ->check(SecondsUpTo(kMaxCalypsoSeconds));
  calypso
      ->add_option("--pause", options->pause_ms,
                   "Milliseconds to wait after a poll that found nothing, 0 to 1000 and at most the time "
                   "budget (default 20), e.g. --pause 50")
      ->option_text("MS")
      ->transform(WholeNumber(0, CV_CALYPSO_MAX_PAUSE));
  calypso
      ->add_option("--types", options->types,
                   "Card types to poll for, comma-separated: a, b, bi (default a,b,bi), e.g. --types b,bi")
      ->option_text("a,b,bi")
      ->check(CLI::Validator(TypesProblem, ""));
  calypso->footer(
      "Prints the card kind, its identity bytes, the selection's status and reply, then the classification: "
      "serial number, buffer size, card class and row, and the six startup bytes. --json prints them as one "
      "object (docs/json/calypso.schema.json) with the \"technology\" and \"identifier\" of every --json.\n"
      "Exit status: 0 a card was opened, 1 no card within the time budget, 2 a failure (named on standard error "
      "with the library's code), 64 a usage error, 130 (143) stopped by Ctrl-C (SIGTERM) once the opening under "
      "way has ended (at most the time budget): the field off, the port closed.\n"
      "Devices are found through $CORVANE_DEVICES (default /etc/corvane/devices).\n\n"
      "Examples:\n"
      "  corvane calypso\n"
      "      up to 5 s on SER1 for a type A, B or BI card with the application 1TIC.ICA\n"
      "  corvane calypso --types b,bi --time 0.5 --pause 50\n"
      "      type B and BI cards only, for half a second, 50 ms between polls\n"
      "  corvane calypso --aid hex:A000000404012509 --json\n"
      "      select the application by its identifier bytes, print JSON\n"
      "  CORVANE_DEVICES=~/corvane-devices corvane calypso --port SER2\n"
      "      the reader linked as ~/corvane-devices/SER2");
  AddRun(commands, calypso, options, &RunCalypso);
}

}  // namespace corvane::cli
