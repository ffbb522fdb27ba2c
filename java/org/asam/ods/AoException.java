package org.asam.ods;

/** The exception of every ODS operation: error code, severity, minor code and reason. */
public final class AoException extends Exception {
    private static final long serialVersionUID = 1L;

    public ErrorCode errCode;
    public SeverityFlag sevFlag;
    public int minorCode;
    public String reason;

    public AoException() {
        super();
    }

    public AoException(ErrorCode errCode, SeverityFlag sevFlag, int minorCode, String reason) {
        super(reason);
        this.errCode = errCode;
        this.sevFlag = sevFlag;
        this.minorCode = minorCode;
        this.reason = reason;
    }
}
