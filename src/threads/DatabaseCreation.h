#pragma once

// Makes ourDB with its start-up content: the four pseudo threads, the first properties and ownLineNumberMethod.
// Runs while the agent loads, after the options are applied and before any event is enabled. A later call, from the
// retry of a failed attach, keeps the database and only takes over the session name and the other texts of the options.
void createAndInitializeDB(int telemetryLimit);
