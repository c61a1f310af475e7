#pragma once

namespace kst
{

/** Delivers window-system events that sit unread in the X connection's own queue.

    The framework reads the X connection only when its socket becomes readable. Any call that
    waits for the server (a round trip, the wait for a finished shared-memory paint) also reads
    whatever has arrived and keeps it queued in the connection, where no readable socket
    announces it: a key press, the close button or a drag then waits until some later event
    happens to make the socket readable at the right moment. In a busy window (repaints while
    results land) that wait reached half a second and more.

    deliverQueuedWindowEvents() hands every event already queued to the framework's own
    handler, in order, as its socket handler would. A clipboard request (for the framework's
    hidden message window) is left at the head of the queue, and a message to that window
    through the server makes the socket readable so that the framework answers it itself. Call on the message thread, from a timer. Does nothing without an X display. */
void deliverQueuedWindowEvents();

} // namespace kst
