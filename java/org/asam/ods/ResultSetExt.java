package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class ResultSetExt {
    public ElemResultSetExt[] firstElems;
    public ElemResultSetExtSeqIterator restElems;

    public ResultSetExt() {
    }

    public ResultSetExt(ElemResultSetExt[] firstElems, ElemResultSetExtSeqIterator restElems) {
        this.firstElems = firstElems;
        this.restElems = restElems;
    }
}
