from tessaro_tools.dry_run.main import command

command()
