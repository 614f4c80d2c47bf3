// SPDX-License-Identifier: LGPL-2.1-or-later
//
// The module as MLT loads it: its service and the service's metadata
// (mlt/data/transition_quorvandine.yml, installed in MLT's data folder).
#include <framework/mlt.h>

#include <limits.h>
#include <stdio.h>

extern mlt_transition transition_quorvandine_init(mlt_profile profile, mlt_service_type type,
                                                  const char* id, char* arg);

static mlt_properties metadata(mlt_service_type type, const char* id, void* data) {
    (void)type;
    (void)id;
    char file[PATH_MAX];
    const int n = snprintf(file, sizeof(file), "%s/quorvandine/%s", mlt_environment("MLT_DATA"),
                           (const char*)data);
    if (n < 0 || (size_t)n >= sizeof(file)) return NULL;
    return mlt_properties_parse_yaml(file);
}

__attribute__((visibility("default"))) MLT_REPOSITORY {
    MLT_REGISTER(mlt_service_transition_type, "quorvandine", transition_quorvandine_init);
    MLT_REGISTER_METADATA(mlt_service_transition_type, "quorvandine", metadata,
                          "transition_quorvandine.yml");
}
