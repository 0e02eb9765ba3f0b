#pragma once

class ServiceClient;

/// Asks the service for every list the pickers and the scanner read, the way they ask for it
/// but without search text, so the client's copies of them are renewed (see ListCopies): the
/// kinds' records in use, and the stock of each warehouse. Failures are left alone: a list
/// the user may not read, or a service gone meanwhile, only keeps its older copy.
void renewListCopies(const ServiceClient &service, int enterpriseId);
