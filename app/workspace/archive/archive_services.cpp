#include "workspace/archive/archive_services.h"

#include "core/files_service.h"

namespace marlix {

ArchiveTrashServices withArchiveTrashDefaults(ArchiveTrashServices services)
{
    if (!services.clock)
        services.clock = services.editorServices.clock ? services.editorServices.clock : systemClock();
    if (!services.editorServices.clock)
        services.editorServices.clock = services.clock;
    if (!services.editorServices.attachmentDeleter)
        services.editorServices.attachmentDeleter = attachmentDeleterOf(std::make_shared<FilesService>());
    return services;
}

} // namespace marlix
