/*
 * Remembers one pending order at a time and turns the first decisive answer of its kind into at
 * most one sound.
 */
#include "app/ordersounds.h"

#include <utility>

OrderSounds::OrderSounds(Player player)
    : m_player(std::move(player))
{
}

void OrderSounds::orderSent(RequestKind kind, bool byHotkey)
{
    if (!isOrder(kind))
        return;
    m_order = kind;
    m_byHotkey = byHotkey;
}

void OrderSounds::answered(RequestKind kind, OrderOutcome outcome, bool wanted)
{
    // An outcome of None leaves the order pending, so a later answer can still settle it.
    if (!isOrder(kind) || kind != m_order || outcome == OrderOutcome::None)
        return;
    const bool byHotkey = m_byHotkey;
    // Cleared before the checks below, so even a silent answer uses up the order.
    m_order = RequestNone;
    if (!byHotkey || !wanted)
        return;
    switch (outcome) {
    case OrderOutcome::Locked:
        m_player(platform::Sound::Locked);
        break;
    case OrderOutcome::Unlocked:
        m_player(platform::Sound::Unlocked);
        break;
    case OrderOutcome::Failed:
        m_player(platform::Sound::Failed);
        break;
    case OrderOutcome::None:
        break;
    }
}
