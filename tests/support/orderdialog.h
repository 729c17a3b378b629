#pragma once

#include <memory>

#include "station/orderactions.h"
#include "station/orderannouncements.h"

class Pedido;

// What a station tells an order dialog, for dialogs a test runs without
// one: whether the internet answered, the orders announced on the broker
// (taken at the wall clock), and the owner of the order actions, which
// prints with the station's print routine and outlives the dialogs.
struct DialogStation
{
    DialogStation();

    bool internet = true;
    OrderAnnouncements announcements;
    std::shared_ptr<OrderActions> actions;

    // Points `dialog` at this (which must outlive it).
    void attach(Pedido &dialog);
};

// Asks `dialog` to show order `number` of `restaurant` (the demo restaurant
// unless told) and waits for its word: true once the order is shown; false
// when it could not be read, or when no word came within 15 s.
bool showOrder(Pedido &dialog, int number, bool newOrders = true, int restaurant = 42);

// Waits (at most 15 s) until the status write of the action just taken in
// `dialog` was answered and handled; at once when none went out.
bool statusWriteHandled(const Pedido &dialog);
