// Generated per-cluster init dispatch: the init callback of each configured cluster; other
// cluster ids are ignored.
#include <app-common/zap-generated/callback.h>
#include <app-common/zap-generated/ids/Clusters.h>
#include <app/util/attribute-storage.h>

// Maps a cluster id to its per-cluster init callback for the given endpoint. It covers the eleven
// distinct clusters of the two endpoint tables; Descriptor appears on both endpoints but has one
// case here. Every callback in callback-stub.cpp has an empty body, so each case currently returns
// without effect.
void emberAfClusterInitCallback(chip::EndpointId endpoint, chip::ClusterId clusterId) {
  using namespace chip::app::Clusters;
  switch (clusterId) {
    case Identify::Id:
      return emberAfIdentifyClusterInitCallback(endpoint);
    case Groups::Id:
      return emberAfGroupsClusterInitCallback(endpoint);
    case OnOff::Id:
      return emberAfOnOffClusterInitCallback(endpoint);
    // Descriptor is configured on endpoints 0 and 1, so this case can run once for each endpoint.
    case Descriptor::Id:
      return emberAfDescriptorClusterInitCallback(endpoint);
    case AccessControl::Id:
      return emberAfAccessControlClusterInitCallback(endpoint);
    case BasicInformation::Id:
      return emberAfBasicInformationClusterInitCallback(endpoint);
    case GeneralCommissioning::Id:
      return emberAfGeneralCommissioningClusterInitCallback(endpoint);
    case GeneralDiagnostics::Id:
      return emberAfGeneralDiagnosticsClusterInitCallback(endpoint);
    case AdministratorCommissioning::Id:
      return emberAfAdministratorCommissioningClusterInitCallback(endpoint);
    case OperationalCredentials::Id:
      return emberAfOperationalCredentialsClusterInitCallback(endpoint);
    case GroupKeyManagement::Id:
      return emberAfGroupKeyManagementClusterInitCallback(endpoint);
    // Any other cluster id is ignored without a log or status, so a cluster added to the tables
    // without a case here is never initialised.
    default:
      return;
  }
}
