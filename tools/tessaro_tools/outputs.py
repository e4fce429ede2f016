"""Files the tools write: figures as PNG and SVG, each whole or not at all, and
paths shown as the user would type them."""
from __future__ import annotations

from pathlib import Path
from typing import TYPE_CHECKING

from tessaro_common.atomic_files import write_atomically

if TYPE_CHECKING:
    from matplotlib.figure import Figure

__all__ = ["save_figure", "shown", "write_atomically"]


def save_figure(figure: Figure, stem: Path, *, dpi: int) -> list[Path]:
    """The figure as STEM.png and STEM.svg, without the time or the software
    version, so the same run draws the same files."""
    import io

    paths = []
    for kind, metadata in (("png", {"Software": None}), ("svg", {"Date": None})):
        path = stem.with_name(f"{stem.name}.{kind}")
        data = io.BytesIO()
        figure.savefig(data, format=kind, dpi=dpi, metadata=metadata)
        write_atomically(path, data.getvalue())
        paths.append(path)
    return paths


def shown(path: Path) -> str:
    """A path as the user would type it from here."""
    try:
        return str(path.resolve().relative_to(Path.cwd().resolve()))
    except ValueError:
        return str(path)
